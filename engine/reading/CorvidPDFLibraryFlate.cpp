#include "reading/CorvidPDFLibraryFlate.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "CorvidPDFLibraryDiagnostics.h"

namespace {

// The inflate output buffer starts at the input size rounded up to this
// granule, and never below kFlateMinOutputStep bytes.
constexpr std::size_t kFlateStepGranule = 256;
constexpr std::size_t kFlateMinOutputStep = 8192;

// FlateDecodeUntil's first look at the output, in bytes; later looks come
// each time the output has doubled, so that looking costs no more than
// inflating.
constexpr std::size_t kFlateFirstLook = 4096;

// zlib counts in 32-bit units; longer inputs and outputs are fed in pieces.
constexpr std::size_t kZlibMaxChunk = std::numeric_limits<uInt>::max();

// PNG filter-type bytes (PNG, section 9: filtering).
constexpr unsigned char kPngNone = 0;
constexpr unsigned char kPngSub = 1;
constexpr unsigned char kPngUp = 2;
constexpr unsigned char kPngAverage = 3;
constexpr unsigned char kPngPaeth = 4;

// Predictor values of the DecodeParms dictionary.
constexpr std::int32_t kPredictorTiff = 2;
constexpr std::int32_t kPredictorPngFirst = 10;

class InflateStream {
 public:
  InflateStream() = default;
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  ~InflateStream() {
    if (started_) inflateEnd(&zs_);
  }
  bool Start() {
    started_ = inflateInit(&zs_) == Z_OK;
    return started_;
  }
  z_stream& zs() { return zs_; }

  // One round of a decoding loop: zlib gets the next piece of Input once it
  // has used up the last one (InPos counts what it was given), then
  // inflates into the Room bytes at Out. Produced is what it wrote; Stalled
  // says it neither wrote nor read anything.
  int Round(std::string_view Input, std::size_t& InPos, char* Out, std::size_t Room,
            std::size_t& Produced, bool& Stalled) {
    if (zs_.avail_in == 0 && InPos < Input.size()) {
      const std::size_t piece = std::min(Input.size() - InPos, kZlibMaxChunk);
      zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Input.data() + InPos));
      zs_.avail_in = static_cast<uInt>(piece);
      InPos += piece;
    }
    zs_.next_out = reinterpret_cast<Bytef*>(Out);
    zs_.avail_out = static_cast<uInt>(Room);
    const uInt inBefore = zs_.avail_in;
    const int ret = inflate(&zs_, Z_NO_FLUSH);
    Produced = Room - zs_.avail_out;
    Stalled = Produced == 0 && zs_.avail_in == inBefore;
    return ret;
  }

 private:
  z_stream zs_{};
  bool started_ = false;
};

unsigned char PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
  if (pb <= pc) return static_cast<unsigned char>(b);
  return static_cast<unsigned char>(c);
}

// Undoes one PNG-filtered row in place. `prev` is the decoded row above (or
// null for the first row); `bpp` is the byte distance to the left neighbour.
void UnfilterPngRow(unsigned char type, unsigned char* row, const unsigned char* prev,
                    std::size_t len, std::size_t bpp) {
  switch (type) {
    case kPngSub:
      for (std::size_t i = bpp; i < len; ++i)
        row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
      break;
    case kPngUp:
      if (prev == nullptr) break;
      for (std::size_t i = 0; i < len; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
      break;
    case kPngAverage:
      for (std::size_t i = 0; i < len; ++i) {
        const unsigned left = i >= bpp ? row[i - bpp] : 0;
        const unsigned up = prev != nullptr ? prev[i] : 0;
        row[i] = static_cast<unsigned char>(row[i] + ((left + up) >> 1));
      }
      break;
    case kPngPaeth:
      for (std::size_t i = 0; i < len; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int up = prev != nullptr ? prev[i] : 0;
        const int upLeft = (prev != nullptr && i >= bpp) ? prev[i - bpp] : 0;
        row[i] = static_cast<unsigned char>(row[i] + PaethPredictor(left, up, upLeft));
      }
      break;
    case kPngNone:
    default:
      // Unknown filter types leave the row as it is.
      break;
  }
}

// Reads the bpc-bit sample at index `s` (most significant bit first).
unsigned ReadSample(const unsigned char* row, std::size_t s, unsigned bpc) {
  if (bpc == 8) return row[s];
  if (bpc == 16) return (unsigned{row[2 * s]} << 8) | row[2 * s + 1];
  const std::size_t bit = s * bpc;
  const unsigned shift = 8 - bpc - static_cast<unsigned>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << bpc) - 1);
}

void WriteSample(unsigned char* row, std::size_t s, unsigned bpc, unsigned value) {
  if (bpc == 8) {
    row[s] = static_cast<unsigned char>(value);
    return;
  }
  if (bpc == 16) {
    row[2 * s] = static_cast<unsigned char>(value >> 8);
    row[2 * s + 1] = static_cast<unsigned char>(value);
    return;
  }
  const std::size_t bit = s * bpc;
  const unsigned shift = 8 - bpc - static_cast<unsigned>(bit % 8);
  const unsigned mask = ((1u << bpc) - 1) << shift;
  row[bit / 8] = static_cast<unsigned char>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}

// TIFF predictor 2: each sample gets the previous decoded sample of the same
// component in its row added, modulo 2^bpc. `samples` is the number of whole
// samples that fit in the row.
void UndoTiffRow(unsigned char* row, std::size_t len, std::size_t samples, unsigned bpc,
                 std::size_t colors) {
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
    // No TIFF sample layout for other depths: the row is not decodable.
    std::memset(row, 0, len);
    return;
  }
  const unsigned mask = bpc == 16 ? 0xFFFFu : (1u << bpc) - 1;
  if (bpc == 8) {
    for (std::size_t i = colors; i < samples; ++i)
      row[i] = static_cast<unsigned char>(row[i] + row[i - colors]);
    return;
  }
  for (std::size_t s = colors; s < samples; ++s)
    WriteSample(row, s, bpc, (ReadSample(row, s, bpc) + ReadSample(row, s - colors, bpc)) & mask);
}

// Output blocks of InflateAppend grow geometrically from the first step up
// to this size, then stay there. The blocks and the assembled result are
// both alive only while one block is copied, so a large output costs its
// size plus one block, not the two or three times its size that doubling a
// single buffer costs (old and new buffer, and the zeroed tail beyond the
// data).
constexpr std::size_t kFlateMaxBlock = std::size_t{256} << 10;
// Blocks from this size on are memory of their own (mapped), given back to
// the system as soon as they are freed: freed heap blocks would stay with
// the process next to the assembled output. Smaller ones come from the heap.
constexpr std::size_t kFlateMappedBlock = std::size_t{128} << 10;

// One output block: heap memory, or for large blocks anonymous memory
// mapped for it, whose pages count only once written.
class TOutputBlock {
 public:
  explicit TOutputBlock(std::size_t Size) : FSize(Size) {
    if (Size >= kFlateMappedBlock) {
      void* p = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      FMapped = static_cast<char*>(p);
    } else {
      FHeap.resize(Size);
    }
  }
  ~TOutputBlock() { Free(); }
  TOutputBlock(TOutputBlock&& Other) noexcept
      : FHeap(std::move(Other.FHeap)), FMapped(Other.FMapped), FSize(Other.FSize) {
    Other.FMapped = nullptr;
    Other.FSize = 0;
  }
  TOutputBlock(const TOutputBlock&) = delete;
  TOutputBlock& operator=(const TOutputBlock&) = delete;
  TOutputBlock& operator=(TOutputBlock&&) = delete;

  char* Data() { return FMapped != nullptr ? FMapped : FHeap.data(); }
  std::size_t Size() const { return FSize; }
  // The heap block's string, cut to Used (a small output handed over whole).
  bool TakeHeap(std::size_t Used, std::string& Into) {
    if (FMapped != nullptr) return false;
    FHeap.resize(Used);
    Into = std::move(FHeap);
    return true;
  }
  void Free() {
    if (FMapped != nullptr) ::munmap(FMapped, FSize);
    FMapped = nullptr;
    std::string().swap(FHeap);
    FSize = 0;
  }

 private:
  std::string FHeap;
  char* FMapped = nullptr;
  std::size_t FSize;
};

// The first output step for Input: its size rounded up to the granule, at
// least kFlateMinOutputStep.
std::size_t FirstStep(std::string_view Input) {
  const std::size_t rounded =
      (Input.size() / kFlateStepGranule + (Input.size() % kFlateStepGranule != 0)) *
      kFlateStepGranule;
  return std::max(kFlateMinOutputStep, rounded);
}

// Why an inflate stopped before the end of its data, and after how many
// bytes.
void WarnFlateStop(const char* Why, std::size_t Inflated) {
  PDFWarnLazy([&] {
    return std::string("Flate data ") + Why + ": " + std::to_string(Inflated) +
           " bytes inflated, the rest lost";
  });
}

// The inflate loop of FlateDecodeUntil: one buffer, so that Enough sees the
// output so far in one piece.
std::string InflateUntil(std::string_view Input, std::size_t MaxOutput,
                         const TKPLInflatedEnough& Enough) {
  std::string out;
  InflateStream stream;
  if (!stream.Start()) return out;
  z_stream& zs = stream.zs();

  const std::size_t step = FirstStep(Input);
  out.resize(std::min(step, MaxOutput));

  std::size_t inPos = 0;  // bytes of Input handed to zlib so far
  std::size_t total = 0;  // bytes inflated so far
  // Where Enough looks next; zlib's output room ends there, so the output
  // is looked at in the same places whatever the buffer's size.
  std::size_t look = kFlateFirstLook;
  for (;;) {
    const std::size_t room = std::min({out.size() - total, kZlibMaxChunk, look - total});
    std::size_t produced = 0;
    bool stalled = false;
    const int ret = stream.Round(Input, inPos, out.data() + total, room, produced, stalled);
    total += produced;
    if (total >= look) {
      if (Enough(std::string_view(out.data(), total))) break;
      look = total + std::max(total, kFlateFirstLook);
    }

    if (ret == Z_STREAM_END || ret == Z_NEED_DICT || ret == Z_DATA_ERROR) break;
    if (ret != Z_OK && ret != Z_BUF_ERROR) {
      total = 0;  // memory or stream-state failure: nothing trustworthy
      break;
    }
    if (zs.avail_out == 0) {
      // Output full: zlib may hold more. Grow unless the bound is reached.
      if (total < out.size()) continue;
      if (out.size() >= MaxOutput) break;
      const std::size_t grow = std::max(step, out.size());
      out.resize(out.size() + std::min(grow, MaxOutput - out.size()));
      continue;
    }
    if (zs.avail_in == 0 && inPos >= Input.size()) break;
    if (stalled) break;
  }
  out.resize(total);
  return out;
}

}  // namespace

namespace kpl_filters {

void InflateAppend(std::string_view Input, std::string& Out, std::size_t MaxOutput,
                   std::size_t Headroom, const std::function<void()>& InputDone) {
  InflateStream stream;
  if (!stream.Start()) {
    if (InputDone) InputDone();
    return;
  }
  z_stream& zs = stream.zs();

  // The output so far: full blocks, then the block being filled.
  std::vector<TOutputBlock> blocks;
  std::size_t total = 0;  // bytes inflated so far
  std::size_t used = 0;   // bytes of the last block filled
  std::size_t nextBlock = FirstStep(Input);
  std::size_t inPos = 0;  // bytes of Input handed to zlib so far
  for (;;) {
    if (blocks.empty() || used == blocks.back().Size()) {
      if (total >= MaxOutput) {
        if (MaxOutput > 0)
          PDFWarnLazy([&] {
            return "Flate data cut at the bound of " + std::to_string(MaxOutput) + " bytes";
          });
        break;
      }
      blocks.emplace_back(std::min(nextBlock, MaxOutput - total));
      used = 0;
      nextBlock = std::min(std::max(nextBlock, total), kFlateMaxBlock);
    }
    TOutputBlock& block = blocks.back();
    const std::size_t room = std::min(block.Size() - used, kZlibMaxChunk);
    std::size_t produced = 0;
    bool stalled = false;
    const int ret = stream.Round(Input, inPos, block.Data() + used, room, produced, stalled);
    used += produced;
    total += produced;

    if (ret == Z_STREAM_END) break;
    if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR) {
      WarnFlateStop(ret == Z_NEED_DICT ? "asks for a preset dictionary" : "corrupt", total);
      break;
    }
    // Memory or stream-state failure: nothing trustworthy.
    if (ret != Z_OK && ret != Z_BUF_ERROR) {
      WarnFlateStop("not inflated (zlib failure)", 0);
      if (InputDone) InputDone();
      return;
    }
    // Output full: zlib may hold more; the next round takes a new block.
    if (zs.avail_out == 0) continue;
    // Room left over means the input ran out. Data cut short exactly at the
    // end of a full buffer lands here too: zlib reports Z_BUF_ERROR with no
    // progress, and growing the output again would never end.
    if ((zs.avail_in == 0 && inPos >= Input.size()) || stalled) {
      WarnFlateStop("ends before its end mark", total);
      break;
    }
  }
  if (InputDone) InputDone();
  if (total == 0) return;
  if (blocks.size() == 1 && Out.empty() && Headroom <= blocks[0].Size() - used &&
      blocks[0].TakeHeap(used, Out))
    return;
  // Each block is freed as soon as it is copied. Out grows at least
  // geometrically, so that many small appends do not copy it each time.
  const std::size_t needed = Out.size() + total + Headroom;
  if (needed > Out.capacity()) Out.reserve(std::max(needed, 2 * Out.capacity()));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t n = i + 1 == blocks.size() ? used : blocks[i].Size();
    Out.append(blocks[i].Data(), n);
    blocks[i].Free();
  }
}

std::string FlateDecode(std::string_view Input, std::size_t MaxOutput) {
  std::string out;
  InflateAppend(Input, out, MaxOutput, 0);
  return out;
}

std::string FlateDecodeUntil(std::string_view Input, const TKPLInflatedEnough& Enough,
                             std::size_t MaxOutput) {
  if (!Enough) return FlateDecode(Input, MaxOutput);
  return InflateUntil(Input, MaxOutput, Enough);
}

std::string FlateDecode(std::string_view Input, const TPDFFlateParms& Parms,
                        std::size_t MaxOutput) {
  std::string inflated = FlateDecode(Input, MaxOutput);
  if (Parms.Predictor < kPredictorTiff) return inflated;
  return ApplyPredictor(inflated, Parms, MaxOutput);
}

std::string FlateEncode(std::string_view Input) {
  uLongf len = compressBound(static_cast<uLong>(Input.size()));
  std::string out(len, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &len,
               reinterpret_cast<const Bytef*>(Input.data()),
               static_cast<uLong>(Input.size())) != Z_OK)
    return {};
  out.resize(len);
  return out;
}

std::string ApplyPredictor(std::string_view Data, const TPDFFlateParms& Parms,
                           std::size_t MaxOutput) {
  if (Parms.Predictor < kPredictorTiff) return std::string(Data.substr(0, MaxOutput));
  const bool png = Parms.Predictor >= kPredictorPngFirst;

  // Row length in bytes: ceil(bpc * colors * columns / 8). Non-positive
  // parameters give empty rows; a row longer than MaxOutput is as good as
  // infinite, since the output is cut there anyway.
  const std::int64_t bpc = Parms.BitsPerComponent;
  const std::int64_t colors = Parms.Colors;
  const std::int64_t columns = Parms.Columns;
  std::size_t rowLen = 0;
  if (bpc > 0 && colors > 0 && columns > 0) {
    const std::uint64_t pixelBits = static_cast<std::uint64_t>(bpc * colors);  // < 2^62
    const std::uint64_t maxColumns = (std::uint64_t{1} << 62) / pixelBits;
    if (static_cast<std::uint64_t>(columns) > maxColumns) {
      rowLen = std::numeric_limits<std::size_t>::max() / 2;
    } else {
      const std::uint64_t rowBits = pixelBits * static_cast<std::uint64_t>(columns);
      rowLen = static_cast<std::size_t>(std::min<std::uint64_t>(
          rowBits / 8 + (rowBits % 8 != 0), std::numeric_limits<std::size_t>::max() / 2));
    }
  }
  if (rowLen == 0 || Data.empty()) return {};

  // Bytes per pixel for the PNG Sub/Average/Paeth neighbour. 4-bit RGB is
  // 12 bits per pixel, which PNG rounds up to 2 bytes.
  std::size_t bpp = static_cast<std::size_t>(
      std::max<std::int64_t>(1, std::min<std::int64_t>(bpc * colors / 8, INT64_MAX / 2)));
  if (png && bpc == 4 && colors == 3) bpp = 2;

  const std::size_t srcRowLen = png ? rowLen + 1 : rowLen;
  const std::size_t rows = Data.size() / srcRowLen + (Data.size() % srcRowLen != 0);
  // rows * rowLen, without overflow, cut at MaxOutput.
  const std::size_t outLen =
      rows > MaxOutput / rowLen ? MaxOutput : std::min(rows * rowLen, MaxOutput);
  std::string out(outLen, '\0');
  auto* base = reinterpret_cast<unsigned char*>(out.data());

  // Whole samples per row for the TIFF predictor.
  const std::size_t rowSamples =
      static_cast<std::size_t>(std::min<std::int64_t>(colors * columns, INT64_MAX / 2));

  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t dst = r * rowLen;  // < outLen + rowLen, no overflow
    if (dst >= outLen) break;
    const std::size_t len = std::min(rowLen, outLen - dst);
    std::size_t src = r * srcRowLen;
    unsigned char type = kPngNone;
    if (png) type = static_cast<unsigned char>(Data[src++]);
    if (src < Data.size())
      std::memcpy(base + dst, Data.data() + src, std::min(len, Data.size() - src));
    unsigned char* row = base + dst;

    if (png) {
      UnfilterPngRow(type, row, r > 0 ? row - rowLen : nullptr, len, bpp);
    } else if (Parms.Predictor == kPredictorTiff) {
      const std::size_t fit = static_cast<std::size_t>(std::min<std::uint64_t>(
          rowSamples, std::uint64_t{len} * 8 / static_cast<std::uint64_t>(bpc)));
      UndoTiffRow(row, len, fit, static_cast<unsigned>(bpc), static_cast<std::size_t>(colors));
    }
  }
  return out;
}

std::string RunLengthDecode(std::string_view Input, std::size_t MaxOutput) {
  constexpr unsigned char kEndOfData = 128;
  std::string out;
  std::size_t i = 0;
  const std::size_t n = Input.size();
  while (i < n && out.size() < MaxOutput) {
    const unsigned char len = static_cast<unsigned char>(Input[i++]);
    if (len == kEndOfData) break;
    const std::size_t room = MaxOutput - out.size();
    if (len < kEndOfData) {
      const std::size_t count = std::min<std::size_t>({std::size_t{len} + 1, n - i, room});
      out.append(Input.data() + i, count);
      i += std::size_t{len} + 1;
    } else {
      if (i >= n) break;
      out.append(std::min<std::size_t>(257 - len, room), Input[i++]);
    }
  }
  return out;
}

}  // namespace kpl_filters
