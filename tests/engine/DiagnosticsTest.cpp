// The diagnostics trail: its bound and line format, and the warnings the
// engine records for damaged documents read through the facade.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "CorvidPDFLibrary1211.h"
#include "CorvidPDFLibraryDiagnostics.h"

namespace {

// Formats every kept warning with TPDFDiagnostics::Line, in the order the trail kept them.
std::vector<std::string> Lines(const TPDFDiagnostics& Trail) {
  std::vector<std::string> out;
  for (const TPDFWarning& w : Trail.Kept()) out.push_back(TPDFDiagnostics::Line(w));
  return out;
}

// The first kMaxKept warnings are kept and later ones are only counted. The last kept text is
// therefore the one numbered kMaxKept - 1, and Dropped equals the overflow of 7.
TEST(DiagnosticsTrail, KeepsABoundedNumberAndCountsTheRest) {
  TPDFDiagnostics trail;
  const TPDFDiagnosticsScope scope(&trail);
  const std::size_t extra = 7;
  for (std::size_t i = 0; i < TPDFDiagnostics::kMaxKept + extra; ++i)
    PDFWarn("warning " + std::to_string(i));
  EXPECT_EQ(trail.Kept().size(), TPDFDiagnostics::kMaxKept);
  EXPECT_EQ(trail.Total(), TPDFDiagnostics::kMaxKept + extra);
  EXPECT_EQ(trail.Dropped(), extra);
  EXPECT_TRUE(trail.Full());
  EXPECT_EQ(trail.Kept().back().Text, "warning " + std::to_string(TPDFDiagnostics::kMaxKept - 1));
  // A full trail only counts: the text is never built.
  bool built = false;
  // PDFWarnLazy takes a function that builds the text. Once the trail is full the function is not
  // called, yet the warning still counts as dropped.
  PDFWarnLazy([&] {
    built = true;
    return std::string("late");
  });
  EXPECT_FALSE(built);
  EXPECT_EQ(trail.Dropped(), extra + 1);
  // Clear resets both the kept list and the total count.
  trail.Clear();
  EXPECT_EQ(trail.Total(), 0u);
  EXPECT_TRUE(trail.Kept().empty());
}

// An immediate repeat with the same text, object and offset is dropped. A different object, here
// 5, or a new page set by SetPage, gives a new entry, for 5 in total. Newline, carriage return and
// DEL each become '?', and an over-long text is cut to kMaxTextBytes.
TEST(DiagnosticsTrail, RepeatsAreRecordedOnceAndTextIsOneBoundedLine) {
  TPDFDiagnostics trail;
  const TPDFDiagnosticsScope scope(&trail);
  PDFWarn("same", 4, 10);
  PDFWarn("same", 4, 10);  // met again at once: nothing new
  PDFWarn("same", 5, 10);
  trail.SetPage(2);
  PDFWarn("same", 5, 10);  // another page
  PDFWarn("name /A\nB\r\x7F", 0);
  PDFWarn(std::string(2 * TPDFDiagnostics::kMaxTextBytes, 'x'));
  ASSERT_EQ(trail.Total(), 5u);
  EXPECT_EQ(trail.Kept()[3].Text, "name /A?B??");
  EXPECT_EQ(trail.Kept()[4].Text.size(), TPDFDiagnostics::kMaxTextBytes);
}

// The warning's fields are page, object, offset and text. Page 0, object 0 and offset -1 are each
// left out of the line. The object number is also left out when the text already names that object
// as "(12 0 R)", but it stays when the named object differs, as with obj 2.
TEST(DiagnosticsTrail, LineNamesPageObjectAndOffsetWhereKnown) {
  const struct {
    TPDFWarning warning;
    const char* line;
  } cases[] = {
      {{0, 0, -1, "bare"}, "bare"},
      {{3, 0, -1, "on a page"}, "page 3: on a page"},
      {{0, 12, -1, "object"}, "object (obj 12)"},
      {{0, 0, 4711, "offset"}, "offset (offset 4711)"},
      {{3, 12, 4711, "all"}, "page 3: all (obj 12, offset 4711)"},
      {{3, 12, -1, "font F2 (12 0 R): bad"}, "page 3: font F2 (12 0 R): bad"},
      {{0, 12, 9, "form (12 0 R): x"}, "form (12 0 R): x (offset 9)"},
      {{0, 2, -1, "font F2 (12 0 R): bad"}, "font F2 (12 0 R): bad (obj 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(TPDFDiagnostics::Line(c.warning), c.line);
}

// With no scope installed, warnings go nowhere and PDFCurrentDiagnostics is null. The innermost
// trail scope receives warnings. TPDFWarnObjectScope supplies the object number unless PDFWarn
// names one. Leaving a nested scope brings back the enclosing object or trail.
TEST(DiagnosticsTrail, ScopesNestAndWithoutATrailNothingIsKept) {
  PDFWarn("nowhere");
  EXPECT_EQ(PDFCurrentDiagnostics(), nullptr);
  TPDFDiagnostics outer, inner;
  {
    const TPDFDiagnosticsScope a(&outer);
    {
      const TPDFDiagnosticsScope b(&inner);
      const TPDFWarnObjectScope object(8);
      PDFWarn("in the object");
      PDFWarn("named", 9);
      {
        const TPDFWarnObjectScope deeper(10);
        PDFWarn("deeper");
      }
      PDFWarn("back");
    }
    PDFWarn("outer");
  }
  EXPECT_EQ(PDFCurrentDiagnostics(), nullptr);
  EXPECT_EQ(Lines(inner), (std::vector<std::string>{"in the object (obj 8)", "named (obj 9)",
                                                    "deeper (obj 10)", "back (obj 8)"}));
  EXPECT_EQ(Lines(outer), std::vector<std::string>{"outer"});
}

// ---------------------------------------------------------------------------
// Damaged documents

// A one-page document: 1 catalog, 2 pages, 3 page (font F1 = 5 0 R, form
// Fm1 = 6 0 R), 4 the content (its dictionary entries and data given), 5 the
// font, 6 a form, and Extra objects from 7 on.
struct TDoc {
  // Text put in place of the content stream's /Length number, which can be a lie or a reference.
  std::string contentLength;  // empty: the true one
  // Extra entries appended inside the content stream's dictionary after /Length, such as a
  // /Filter.
  std::string contentDict;
  std::string content = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET";
  std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  std::string form =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n"
      "\nendstream";
  std::vector<std::string> extra;
  // Maps an object number to the offset its xref entry will show instead of the true one.
  std::map<int, long> offsetOf;  // listed offsets that lie
  std::string startxref;         // empty: the true one; "-": none at all
};

// Objects are numbered from 1 in list order. Each offset is taken before the object is appended,
// so it points at the object's "N 0 obj" header. The xref section starts with the free entry for
// object 0, and the trailer /Size counts it too.
std::string Build(const TDoc& d) {
  const std::string data = d.content;
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
      "<< /Length " + (d.contentLength.empty() ? std::to_string(data.size()) : d.contentLength) +
          d.contentDict + " >>\nstream\n" + data + "\nendstream",
      d.font,
      d.form};
  objects.insert(objects.end(), d.extra.begin(), d.extra.end());
  std::string pdf = "%PDF-1.4\n";
  std::vector<long> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(static_cast<long>(pdf.size()));
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const auto lie = d.offsetOf.find(static_cast<int>(i + 1));
    char entry[32];
    // Each entry has a 10-digit offset and generation 0, which gives the fixed-width xref line.
    std::snprintf(entry, sizeof entry, "%010ld 00000 n \n",
                  lie != d.offsetOf.end() ? lie->second : offsets[i]);
    pdf += entry;
  }
  pdf += "trailer << /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n";
  // A startxref of "-" leaves out the keyword and its offset.
  if (d.startxref != "-")
    pdf += "startxref\n" + (d.startxref.empty() ? std::to_string(xref) : d.startxref) + "\n";
  return pdf + "%%EOF\n";
}

// Loads the document and extracts page 1 as lines with a trail installed;
// the trail's lines.
std::vector<std::string> WarningsOf(const std::string& pdf) {
  TPDFDiagnostics trail;
  const TPDFDiagnosticsScope scope(&trail);
  TKestrelPDF engine;
  std::istringstream in(pdf);
  // Text is extracted only when both loading and page selection return 1. Warnings recorded while
  // loading are kept either way.
  if (engine.LoadFromStream(in, u"") == 1 && engine.SelectPage(1) == 1) {
    engine.CombineContentStreams();
    engine.GetPageText(kKPLPageTextLines);
  }
  return Lines(trail);
}

// Applies a captureless lambda to a default document, so each case lists only what it damages.
TDoc With(void (*Change)(TDoc&)) {
  TDoc d;
  Change(d);
  return d;
}

struct TDamage {
  const char* name;
  TDoc doc;
  std::vector<std::string> warnings;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const TDamage& d, std::ostream* os) { *os << d.name; }

class DamagedDocument : public ::testing::TestWithParam<TDamage> {};

TEST_P(DamagedDocument, LeavesItsTrail) {
  EXPECT_EQ(WarningsOf(Build(GetParam().doc)), GetParam().warnings);
}

// The default document holds six objects, so a rebuild that scans the file finds six.
const char kRebuilt[] =
    "cross-reference table unusable: rebuilt by scanning the file, 6 objects found";

// Expected trails for each damaged document. Offset 9 lies just past the 9-byte "%PDF-1.4" line,
// where the header of object 1, not object 5, begins. A Length of "5 0 R" inside object 5 refers
// to the object being read. Form 6 maps /Fm1 to itself and shows it with Do, and its Length 7
// covers "/Fm1 Do". A font that cannot be analysed leaves two warnings: the font's own, then the
// stop of the page content (obj 3). Arrays nested 300 deep pass the limit of 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDocument,
    ::testing::Values(
        TDamage{"Sound", TDoc{}, {}},
        TDamage{"StartxrefBeyondTheEnd",
                With([](TDoc& d) { d.startxref = "99999"; }),
                {"cross-reference section unreadable (offset 99999)", kRebuilt}},
        TDamage{"NoStartxref",
                With([](TDoc& d) { d.startxref = "-"; }),
                {"no startxref offset found", "cross-reference section unreadable (offset 0)",
                 kRebuilt}},
        TDamage{"ObjectNotAtItsOffset",
                With([](TDoc& d) { d.offsetOf[5] = 9; }),
                {"page 1: no object header at the listed offset: read as null (obj 5, offset 9)"}},
        TDamage{"UnknownFilter",
                With([](TDoc& d) { d.contentDict = " /Filter /FooDecode"; }),
                {"page 1: unknown filter /FooDecode: data passed on undecoded (obj 4)"}},
        TDamage{"CorruptFlate",
                With([](TDoc& d) {
                  d.contentDict = " /Filter /FlateDecode";
                  d.content = "x\x9C\xFF\xFF\xFF\xFF";
                }),
                {"page 1: Flate data corrupt: 0 bytes inflated, the rest lost (obj 4)"}},
        TDamage{"WrongLength",
                With([](TDoc& d) { d.contentLength = "5"; }),
                // The page's content is read while the document loads.
                {"stream Length wrong: the data is taken up to endstream (obj 4)"}},
        TDamage{"LengthReferringToItself",
                With([](TDoc& d) { d.font = "<< /Length 5 0 R >>\nstream\nabc\nendstream"; }),
                {"page 1: object needed while it is being read (a reference loop): taken as "
                 "missing (obj 5)"}},
        TDamage{"FormInvokingItself",
                With([](TDoc& d) {
                  d.content = "/Fm1 Do";
                  d.form =
                      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject "
                      "<< /Fm1 6 0 R >> >> /Length 7 >>\nstream\n/Fm1 Do\nendstream";
                }),
                {"page 1: form /Fm1 (6 0 R): invokes itself, skipped"}},
        TDamage{"FontThatCannotBeAnalysed",
                With([](TDoc& d) {
                  d.font =
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << "
                      "/Differences [65 /C99999999999] >> >>";
                }),
                {"page 1: font F1 (5 0 R): cannot be analysed (glyph name 'C99999999999' is not "
                 "a valid integer)",
                 "page 1: content stopped at byte 16 (glyph name 'C99999999999' is not a valid "
                 "integer): the rest is not read (obj 3)"}},
        TDamage{"FontNotInTheResources",
                With([](TDoc& d) { d.content = "BT /F9 12 Tf 72 700 Td (Hello) Tj ET"; }),
                {"page 1: font F9: not in the resources, the font before it stays"}},
        TDamage{"CompositeFontWithoutDescendant",
                With([](TDoc& d) {
                  d.font = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>";
                }),
                {"page 1: font (5 0 R): no usable descendant font, the font before it stays"}},
        TDamage{"NestedTooDeep",
                With([](TDoc& d) {
                  d.font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Deep " +
                           std::string(300, '[') + std::string(300, ']') + " >>";
                }),
                {"page 1: arrays and dictionaries nested deeper than 256: the object is cut "
                 "there (obj 5)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Text without the %PDF- header gives a single warning and no page is read.
TEST(DamagedDocument, NotAPDFSaysWhy) {
  EXPECT_EQ(WarningsOf("just some text\n"),
            std::vector<std::string>{"no %PDF- header: not read as PDF"});
}

}  // namespace
