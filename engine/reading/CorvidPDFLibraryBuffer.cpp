/*
 * TKPLBuffer reads bytes from one source at a time: a string, a byte array, a raw pointer or an
 * istream. It reads through a single cursor, FPosition, which is kept within 0..FBufferLength.
 * Every Set*Source calls Reset first, so switching sources drops the old one. Peek copies bytes
 * without moving the cursor. The Read* methods advance by what Peek actually delivered, and the
 * Distance* scans read ahead in chunks and then restore the cursor.
 */
#include "reading/CorvidPDFLibraryBuffer.h"

#include <algorithm>
#include <cstring>

TKPLBuffer::TKPLBuffer() = default;

TKPLBuffer::~TKPLBuffer() { Reset(); }

void TKPLBuffer::Reset() {
  // This deletes the stream only when it was handed over with FreeStream. A borrowed stream is
  // just forgotten.
  FOwnedStream.reset();
  FStreamSource = nullptr;
  FFreeStream = false;
  FAnsiStringSource.clear();
  FByteArraySource.clear();
  FPointerSource = nullptr;
  FPointerMax = 0;
  // After a reset the buffer behaves as an empty byte array of length 0.
  FSourceType = bsByteArray;
  FBufferLength = 0;
  FPosition = 0;
}

void TKPLBuffer::SetAnsiStringSource(std::string Source) {
  Reset();
  FSourceType = bsAnsiString;
  FAnsiStringSource = std::move(Source);
  FBufferLength = static_cast<std::int64_t>(FAnsiStringSource.size());
}

void TKPLBuffer::SetStreamSource(std::istream* Stream, bool FreeStream) {
  Reset();
  FSourceType = bsStream;
  FStreamSource = Stream;
  // Ownership is taken only for a non-null stream. FOwnedStream then deletes it on the next Reset
  // or in the destructor.
  FFreeStream = FreeStream && Stream;
  if (FFreeStream) FOwnedStream.reset(Stream);
  if (!Stream) return;
  // Error flags are cleared so the seek works even after an earlier EOF. The length comes from
  // seeking to the end, and a failed tellg (-1) gives length 0.
  Stream->clear();
  Stream->seekg(0, std::ios::end);
  std::streamoff size = Stream->tellg();
  Stream->clear();
  Stream->seekg(0);
  FBufferLength = size > 0 ? static_cast<std::int64_t>(size) : 0;
}

void TKPLBuffer::SetByteArraySource(const TKPLByteArray& ByteArray) {
  Reset();
  FSourceType = bsByteArray;
  FByteArraySource = ByteArray;
  FBufferLength = static_cast<std::int64_t>(FByteArraySource.size());
}

void TKPLBuffer::SetPointerSource(const void* Data, std::int64_t Length) {
  Reset();
  FSourceType = bsPointer;
  FPointerSource = static_cast<const std::uint8_t*>(Data);
  // A null Data or a non-positive Length gives an empty source. Only the pointer is stored, so the
  // bytes must stay valid while this source is in use.
  FPointerMax = Data && Length > 0 ? Length : 0;
  FBufferLength = FPointerMax;
}

void TKPLBuffer::SetPosition(std::int64_t Value) {
  // An out-of-range position is ignored without notice. The position equal to the length, meaning
  // end of data, is allowed.
  if (Value < 0 || Value > FBufferLength) return;
  FPosition = Value;
}

void TKPLBuffer::SetBufferLength(std::int64_t Value) {
  if (Value < 0) return;
  switch (FSourceType) {
    case bsAnsiString:
      // Growing the length pads with zero bytes. Pointer and stream sources below can only shrink,
      // because their length is capped.
      FAnsiStringSource.resize(static_cast<std::size_t>(Value), '\0');
      break;
    case bsByteArray:
      FByteArraySource.resize(static_cast<std::size_t>(Value), 0);
      break;
    case bsPointer:
      Value = std::min(Value, FPointerMax);
      break;
    case bsStream:
      // A borrowed std::istream cannot grow; the length only limits reading.
      Value = std::min(Value, FBufferLength);
      break;
  }
  FBufferLength = Value;
  // This keeps the cursor from pointing past a shortened end.
  FPosition = std::min(FPosition, FBufferLength);
}

std::int64_t TKPLBuffer::Peek(std::int64_t Count, std::string& Out) {
  Out.clear();
  // Count is clamped to the bytes left. A Count of 0 or less, or a cursor at the end, gives 0 and
  // an empty Out.
  std::int64_t n = std::min(Count, FBufferLength - FPosition);
  if (n <= 0) return 0;
  auto pos = static_cast<std::size_t>(FPosition);
  auto len = static_cast<std::size_t>(n);
  switch (FSourceType) {
    case bsAnsiString:
      Out.assign(FAnsiStringSource, pos, len);
      break;
    case bsByteArray:
      Out.assign(reinterpret_cast<const char*>(FByteArraySource.data()) + pos, len);
      break;
    case bsPointer:
      Out.assign(reinterpret_cast<const char*>(FPointerSource) + pos, len);
      break;
    case bsStream:
      if (!FStreamSource) return 0;
      // The stream is repositioned before every read: others may move it.
      FStreamSource->clear();
      FStreamSource->seekg(static_cast<std::streamoff>(FPosition));
      Out.resize(len);
      FStreamSource->read(Out.data(), static_cast<std::streamsize>(len));
      // On a short read only the bytes the stream actually delivered are kept.
      Out.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, FStreamSource->gcount())));
      break;
  }
  return static_cast<std::int64_t>(Out.size());
}

TKPLByteArray TKPLBuffer::ReadByteArray(std::int64_t ByteCount) {
  std::string bytes;
  // The cursor moves by the bytes actually read, so asking for more than remain stops it at the
  // end.
  FPosition += Peek(ByteCount, bytes);
  return TKPLByteArray(bytes.begin(), bytes.end());
}

std::uint8_t TKPLBuffer::ReadByte() {
  std::string bytes;
  // At end of data this returns 0 and leaves the position unchanged.
  if (Peek(1, bytes) != 1) return 0;
  ++FPosition;
  return static_cast<std::uint8_t>(bytes[0]);
}

std::string TKPLBuffer::ReadAnsiString(std::int64_t StringLength) {
  std::string bytes;
  if (StringLength <= 0) return bytes;
  FPosition += Peek(StringLength, bytes);
  return bytes;
}

namespace {

// Scans forward chunk by chunk for the first byte satisfying Match; the
// position is restored. MaxBytes < 0 means up to the end.
template <class Match>
std::int64_t ScanForward(TKPLBuffer& buffer, std::int64_t chunk, std::int64_t maxBytes,
                         Match match) {
  std::int64_t saved = buffer.Position();
  std::int64_t distance = 0;
  std::int64_t result = -1;
  for (;;) {
    std::int64_t want = chunk;
    // With a limit, each read is cut to the bytes left in the window, and the loop stops once the
    // window is used up.
    if (maxBytes >= 0) want = std::min(want, maxBytes - distance);
    if (want <= 0) break;
    std::string bytes = buffer.ReadAnsiString(want);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (match(static_cast<std::uint8_t>(bytes[i]))) {
        // The distance is counted from the starting position, so a match on the current byte gives
        // 0.
        result = distance + static_cast<std::int64_t>(i);
        break;
      }
    }
    // A short read means end of data, and the scan stops with -1 if nothing matched. For example,
    // with a 4096-byte chunk and 5000 bytes left, the first pass reads 4096. The second pass gets
    // 904 and stops.
    if (result >= 0 || static_cast<std::int64_t>(bytes.size()) < want) break;
    distance += static_cast<std::int64_t>(bytes.size());
  }
  // The cursor is restored whether or not a match was found.
  buffer.SetPosition(saved);
  return result;
}

}  // namespace

std::int64_t TKPLBuffer::DistanceToByte(std::uint8_t Value) {
  return ScanForward(*this, kReadAheadChunk, -1, [&](std::uint8_t b) { return b == Value; });
}

std::int64_t TKPLBuffer::DistanceToOtherByte(std::uint8_t Value) {
  return ScanForward(*this, kReadAheadChunk, -1, [&](std::uint8_t b) { return b != Value; });
}

// Gives the distance to the first byte that is not in Values, which is a skip over a run of any of
// them.
std::int64_t TKPLBuffer::DistanceToOtherBytes(std::string_view Values) {
  return ScanForward(*this, kReadAheadChunk, -1, [&](std::uint8_t b) {
    return Values.find(static_cast<char>(b)) == std::string_view::npos;
  });
}

std::int64_t TKPLBuffer::DistanceToAnyByte(std::string_view Values) {
  // Unlike the other scans, this one looks no further than kDistanceToAnyByteWindow bytes and
  // gives -1 beyond that.
  return ScanForward(*this, kReadAheadChunk, kDistanceToAnyByteWindow, [&](std::uint8_t b) {
    return Values.find(static_cast<char>(b)) != std::string_view::npos;
  });
}
