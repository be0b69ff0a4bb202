// TKPLBuffer: a positioned byte reader over a byte string, a byte array, a
// block of memory or a std::istream. Reads past the end return fewer bytes
// (or 0 for ReadByte), never an error. Positions here are 0-based.
//
// Ownership: a byte-string or byte-array source is copied into the buffer; a
// memory block is borrowed (the caller keeps it alive while the buffer reads
// it); a stream is borrowed unless the buffer was told to free it
// (SetStreamSource(..., FreeStream = true)), in which case the buffer owns
// and deletes it when it is reset or destroyed.
//
// The object-syntax parser itself lives in TPDFStructure (Decode,
// DecodeWithLength, DecodeString, DecodeHex) in CorvidPDFLibraryStructure.h;
// this header re-exports that header for convenience.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "reading/CorvidPDFLibraryStructure.h"

enum TKPLBufferSource { bsAnsiString = 0, bsPointer = 1, bsByteArray = 2, bsStream = 3 };

class TKPLBuffer {
 public:
  TKPLBuffer();
  ~TKPLBuffer();
  TKPLBuffer(const TKPLBuffer&) = delete;
  TKPLBuffer& operator=(const TKPLBuffer&) = delete;

  // Each Set*Source resets the buffer first; position becomes 0.
  void SetAnsiStringSource(std::string Source);
  // Borrowed unless FreeStream; length = the stream's size.
  void SetStreamSource(std::istream* Stream, bool FreeStream = false);
  void SetByteArraySource(const TKPLByteArray& ByteArray);
  // Borrowed memory block of Length bytes.
  void SetPointerSource(const void* Data, std::int64_t Length);

  std::int64_t Position() const { return FPosition; }
  // Ignored when negative or beyond BufferLength.
  void SetPosition(std::int64_t Value);
  std::int64_t BufferLength() const { return FBufferLength; }
  // Resizes the string or byte array (new bytes are zero); a memory block is
  // clamped to its size; a stream source can only be shortened (the limit
  // of what is read). Negative values are ignored.
  void SetBufferLength(std::int64_t Value);
  TKPLBufferSource SourceType() const { return FSourceType; }

  // The next min(ByteCount, BufferLength - Position) bytes; advances.
  TKPLByteArray ReadByteArray(std::int64_t ByteCount);
  // The next byte; 0 when none remains.
  std::uint8_t ReadByte();
  // The next StringLength bytes (fewer at the end; none when negative).
  std::string ReadAnsiString(std::int64_t StringLength);

  // Distances from the position; -1 when not found. Position unchanged.
  std::int64_t DistanceToByte(std::uint8_t Value);
  std::int64_t DistanceToOtherByte(std::uint8_t Value);
  std::int64_t DistanceToOtherBytes(std::string_view Values);
  // Looks at most kDistanceToAnyByteWindow bytes ahead.
  std::int64_t DistanceToAnyByte(std::string_view Values);

  static constexpr std::int64_t kReadAheadChunk = 1024;
  static constexpr std::int64_t kDistanceToAnyByteWindow = 1024;

 private:
  void Reset();
  // Copies up to Count bytes at Position into Out (no advance); returns the
  // number copied.
  std::int64_t Peek(std::int64_t Count, std::string& Out);

  std::int64_t FPosition = 0;
  std::int64_t FBufferLength = 0;
  TKPLBufferSource FSourceType = bsByteArray;
  std::string FAnsiStringSource;
  TKPLByteArray FByteArraySource;
  std::istream* FStreamSource = nullptr;
  const std::uint8_t* FPointerSource = nullptr;
  std::int64_t FPointerMax = 0;
  bool FFreeStream = false;
  // Holds FStreamSource when the buffer was told to free it.
  std::unique_ptr<std::istream> FOwnedStream;
};
