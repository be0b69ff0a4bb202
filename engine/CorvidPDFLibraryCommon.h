// Shared basics of the engine: the one internal failure type and the bounds
// that keep hostile files from exhausting the stack, memory or time.
//
// Every loop or recursion over file structure is bounded by a constant here.
// Add new bounds to this header, grouped by the unit that uses them, with
// their unit of measure and the reason for the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// The engine's internal failure. Raised where a step cannot go on; caught
// only at the named recovery points (object parsing, xref rebuild, content
// objects, the facade, main). Nothing else catches it.
class EKPLError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The character classes every PDF reader shares.
namespace kpl_chars {

// The six white-space bytes of PDF syntax: NUL, TAB, LF, FF, CR, SPACE.
constexpr bool IsWhite(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Value of a hexadecimal digit, or -1.
constexpr int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace kpl_chars

namespace kpl_limits {

// --- object parsing ---------------------------------------------------------
// Deepest nesting of arrays and dictionaries the object parser follows; a
// deeper container is ended where the bound is reached.
inline constexpr int kMaxObjectNesting = 256;
// An array whose first item is a reference reserves one slot per "R" up to
// its "]"; the look-ahead stops after this many bytes and the reservation
// never exceeds kMaxArrayReserveSlots, so junk full of "R" bytes costs
// neither time nor memory (the array still grows as items arrive).
inline constexpr std::size_t kArrayReserveScanBytes = 4096;
inline constexpr std::size_t kMaxArrayReserveSlots = 1024;

// --- stream filters ---------------------------------------------------------
// Largest decoded size of one stream, in bytes; output beyond it is cut off
// (decompression bombs). Every filter step is cut there, the predictors'
// zero padding included. Real content and object streams stay in the tens
// of megabytes; 256 MiB leaves them ample room while keeping one stream's
// memory bounded (Flate expands at most about 1000:1, so a bomb needs only
// a quarter megabyte of input to reach it).
inline constexpr std::size_t kMaxDecodedStreamBytes = std::size_t{256} << 20;
// Most bytes all the filters of one document may produce together, each
// step of a chain counted as it inflates. Twenty pages each just under the
// limit of one stream cost 5 GiB of inflating; a real document of a
// thousand pages decodes some hundreds of megabytes.
inline constexpr std::uint64_t kMaxDocumentDecodedBytes = std::uint64_t{1} << 30;
// Most filters applied to one stream; later entries of a longer /Filter
// array are skipped. Real files chain at most three or four, and some
// filters map data onto itself (RunLength of FF FF ...), so an unbounded
// chain would let a small file demand endless work.
inline constexpr int kMaxStreamFilters = 32;

// --- security handler -----------------------------------------------------
// Deepest container nesting walked when a value is decrypted or searched for
// references: what the object parser can build, plus the stream level.
inline constexpr int kMaxDecryptNesting = kMaxObjectNesting + 1;

// --- repair scan ------------------------------------------------------------
// Largest repair log kept in memory, in bytes; the log is informational and
// a file full of object headers must not double its memory through it.
inline constexpr std::size_t kMaxRepairLogBytes = std::size_t{1} << 20;

// --- page tree --------------------------------------------------------------
// Deepest /Kids nesting a page lookup follows, and the longest /Parent chain
// followed for inherited values; real trees are a handful of levels deep.
inline constexpr int kMaxPageTreeDepth = 256;

// --- page content -----------------------------------------------------------
// Largest stored (still filtered) size, in bytes, of a last content stream
// marked as the engine's editable layer that selection reuses instead of
// appending a new empty layer.
inline constexpr std::size_t kMaxReusedLayerBytes = 500000;
// Largest content of one page or form gathered from its streams, in bytes:
// a /Contents array of many streams, each at the filters' bound, would
// otherwise add up without limit. Bytes beyond it are not read.
inline constexpr std::size_t kMaxContentBytes = kMaxDecodedStreamBytes;

// --- content interpreter ------------------------------------------------------
// Most operands one interpretation keeps; when full, the oldest half is
// dropped (operators use a few from the top; only a TJ array longer than
// this loses its first elements). 2M views are 32 MiB.
inline constexpr std::size_t kMaxContentOperands = std::size_t{1} << 21;
// Most graphics states saved by q at once in one interpretation; deeper q
// are counted and their Q restores nothing. Real content nests a few
// dozen; 4096 states are about 2 MiB.
inline constexpr std::size_t kMaxGraphicsStateDepth = 4096;
// Most open marked-content sections remembered; deeper ones are counted.
inline constexpr std::size_t kMaxMarkedContentDepth = 65536;
// Deepest nesting of form XObjects and annotation appearances; a form that
// is already being interpreted is skipped at any depth.
inline constexpr std::size_t kMaxFormNesting = 32;
// The work one page may cost, forms and annotation appearances included:
// the tokens (operators and operands) interpreted, and the form and
// appearance runs begun. Depth alone does not bound the work: a form that
// draws the next form twice, thirty deep, asks for 2^30 runs. A page that
// exhausts either stops as a failing content does (what it showed is
// kept). A real page's content of 256 MiB holds well under 100 million
// tokens; the largest real pages run a few thousand forms.
inline constexpr std::uint64_t kMaxPageContentTokens = 100000000;
inline constexpr std::uint32_t kMaxPageFormRuns = 100000;
// Most string bytes the shows of one page may decode, forms included. A
// dense real page shows some tens of kilobytes; each shown byte costs
// about a hundred bytes on its way to the text (codes, offsets, runs,
// blocks), so one string of 100 MB asked for gigabytes. The show that
// passes the limit is cut there and the page stops, its text kept.
inline constexpr std::size_t kMaxPageShownBytes = std::size_t{1} << 20;
// Most text blocks one page's funnel holds (a word each under word
// records). A dense real page holds some thousands; each block costs a few
// hundred bytes.
inline constexpr std::size_t kMaxPageTextBlocks = 100000;
// Content is read in pieces of this many bytes as its streams decode, so
// that a page costs a piece, not its whole content (256 MiB of zeros).
inline constexpr std::size_t kContentChunkBytes = std::size_t{256} << 10;
// Most bytes one content token keeps; the rest of a longer token is
// skipped. No show can use more of a string: a hexadecimal string shows
// at most half its bytes, and its delimiters add three.
inline constexpr std::size_t kMaxContentTokenBytes = 2 * kMaxPageShownBytes + 3;
// An inline image is looked for in at least this many bytes after its BI
// (the whole content when shorter), more when its end is not found there.
inline constexpr std::size_t kInlineImageViewBytes = std::size_t{1} << 20;
// An inline image longer than this runs to the end of its content.
inline constexpr std::size_t kMaxInlineImageBytes = std::size_t{32} << 20;
// Copies of operands kept across a piece's edge may pass the bytes still
// in use by this much before they are compacted.
inline constexpr std::size_t kKeptOperandSlackBytes = std::size_t{4} << 20;

// --- cross-reference reading and indirect objects --------------------------
// Most cross-reference sections (tables and streams, through Prev and
// XRefStm) read in one load; each is one level of the chain, so this also
// bounds the recursion. Files with more incremental updates are unheard of.
inline constexpr int kMaxXRefSections = 1000;
// Largest window, in bytes, searched for a cross-reference stream's
// dictionary and its "stream" keyword.
inline constexpr std::int64_t kMaxXRefStreamDictBytes = std::int64_t{1} << 20;
// Most cross-reference entries a document keeps: the documented limit of
// indirect objects in one PDF file (8,388,607); later entries are dropped.
inline constexpr std::int32_t kMaxXRefEntries = 8388607;
// Deepest nesting of object decodings that wait on one another (an object
// in an object stream, that stream, its Length object, ...); a deeper
// request finds nothing. Real files need three levels.
inline constexpr int kMaxIndObjDecodeNesting = 32;

// --- text layout (text funnel) -------------------------------------------
// Largest magnitude, in page units, of a block's layout values (left, top,
// right, bottom); coordinates from hostile matrices are clamped to it so the
// derived widths, heights and centres stay within 32 bits.
inline constexpr std::int32_t kMaxLayoutCoordinate = 1000000000;
// Most character columns of one laid-out text line. The grid is 4 columns per
// HorzScaleFactor units of page width; the largest page the file format
// allows (14,400 units) needs 11,520, so only absurd page widths are cut.
inline constexpr std::int64_t kMaxTextLineColumns = 65536;
// Last text-line row a block may be placed on; rows further down are placed
// on this one so a block far below the page cannot make millions of empty
// lines. The largest page needs 1,800 rows at 8 units per row.
inline constexpr std::int64_t kMaxTextLineRow = 100000;

// --- CMaps and CID fonts -----------------------------------------------------
// Longest chain of predefined CMaps followed through "usecmap" when a CMap is
// loaded; Adobe's CMaps use one level. A CMap is registered before its parent
// is looked up, so a loop ends at the first name already loaded anyway.
inline constexpr int kMaxUseCMapDepth = 8;
// Most entries of a CIDToGIDMap stream: one per 16-bit CID; a longer stream
// cannot add CIDs, so the rest is not read.
inline constexpr std::int32_t kMaxCIDToGIDEntries = 65536;

// --- font collection -------------------------------------------------------
// Longest chain of references followed to reach a font's value (a reference
// to a reference ...); real files use one hop, a loop ends here.
inline constexpr int kMaxFontRefHops = 32;
// Largest decoded ToUnicode or embedded encoding CMap, in bytes; the rest is
// not read. A ToUnicode CMap of every 16-bit code is about 2 MiB of text, so
// 16 MiB leaves ample room while a decompression bomb costs no more.
// Glyph names whose glyph-list answer is remembered for the rest of the run:
// the same few hundred names recur in every simple font; a file inventing
// more names than this is answered by the list itself.
inline constexpr std::size_t kMaxRememberedGlyphNames = 65536;
inline constexpr std::size_t kMaxFontCMapBytes = std::size_t{16} << 20;
// Bytes of a /CIDToGIDMap stream that can matter: one 2-byte entry for each
// of the kMaxCIDToGIDEntries 16-bit CIDs.
inline constexpr std::size_t kMaxCIDToGIDMapBytes = std::size_t{2} * 65536;
// Most UTF-16 units a glyph name of the uniXXXX, uXXXX or a_b forms may
// stand for; a longer reading gives no text. Real ligature names stand for
// two to four characters; the bound keeps a hostile name of a million hex
// digits from giving every shown code a quarter million characters.
inline constexpr std::size_t kMaxGlyphNameTextUnits = 16;

// --- PDF functions and colour spaces ----------------------------------------
// Most reference hops followed to reach one function or colour-space object;
// a chain of references to references ends there (real files use one).
inline constexpr int kMaxFunctionRefHops = 16;
// Deepest nesting of stitching functions; real files nest one or two levels.
// Evaluation recurses no deeper than loading did.
inline constexpr int kMaxFunctionNesting = 16;
// Most functions in one function tree (a stitching function and everything
// below it); with the nesting bound alone, shared sub-functions listed many
// times over could still multiply into millions of loads.
inline constexpr int kMaxFunctionParts = 4096;
// Most inputs and outputs of one function: DeviceN allows 32 colorants.
inline constexpr std::size_t kMaxFunctionInputs = 32;
inline constexpr std::size_t kMaxFunctionOutputs = 32;
// Most sample values (grid points times outputs) of a sampled function: a
// 16-bit 33x33x33 CMYK table needs 144,000; larger tables are rejected so a
// tiny /Size array cannot demand gigabytes.
inline constexpr std::size_t kMaxSampledFunctionValues = std::size_t{1} << 22;
// Sampled functions with up to this many inputs interpolate multilinearly
// (2^m corner samples per output); with more they take the nearest sample.
inline constexpr std::size_t kMaxInterpolatedInputs = 4;
// PostScript calculator: operand stack size (the documented limit of 100),
// instructions of one compiled program, procedure nesting, and steps of
// one evaluation. The language has no loops, so a program runs each
// instruction at most once; the step bound is a second guard.
inline constexpr std::size_t kCalculatorStackSize = 100;
inline constexpr std::size_t kMaxCalculatorOps = 65536;
inline constexpr int kMaxCalculatorNesting = 100;
inline constexpr std::size_t kMaxCalculatorSteps = 1 << 20;
// Deepest nesting of colour spaces inside colour spaces (Indexed base,
// Separation and DeviceN alternates, Pattern base); real files use two.
inline constexpr int kMaxColorSpaceNesting = 8;
// Most entries of an Indexed lookup table: hival is at most 255.
inline constexpr int kMaxIndexedHival = 255;

// --- inline images ------------------------------------------------------------
// Most key/value pairs read from one inline-image dictionary before ID; real
// dictionaries have fewer than ten.
inline constexpr int kMaxInlineImageEntries = 256;
// Bytes after a candidate EI that must look like content-stream operators
// (printable ASCII and white space) for the EI to end the image.
inline constexpr std::size_t kInlineImageLookAheadBytes = 32;

}  // namespace kpl_limits
