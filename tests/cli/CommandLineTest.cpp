// The command line in-process: result line, integer conversion, parameter
// checks, the text function's settings and the page-count outcomes, with a
// recording platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.h"
#include "cli/GleanerCommandLine.h"
#include "cli/GleanerHelpTexts.h"
#include "cli/GleanerText.h"

namespace {

// Codes below 1000 are right-aligned in three characters after "Runtime error ", so the code ends
// on character 17 and the line keeps its 29 characters: 9 gives "  9". Longer codes push the rest
// right: 12345 gives 14 + 5 + 12 = 31 characters before CR LF.
TEST(ResultLine, ShortCodesEndOnCharacterSeventeenLongOnesGrowTheLine) {
  const struct {
    int code;
    const char* line;
  } cases[] = {
      {0, "Runtime error   0 at 00474C4E\r\n"},       {1, "Runtime error   1 at 00474C4E\r\n"},
      {9, "Runtime error   9 at 00474C4E\r\n"},       {12, "Runtime error  12 at 00474C4E\r\n"},
      {123, "Runtime error 123 at 00474C4E\r\n"},     {999, "Runtime error 999 at 00474C4E\r\n"},
      {1000, "Runtime error 1000 at 00474C4E\r\n"},   {9006, "Runtime error 9006 at 00474C4E\r\n"},
      {12345, "Runtime error 12345 at 00474C4E\r\n"},
  };
  // Each code is compared with its whole line, CR LF included. The code is streamed on failure, so
  // the failing case is named.
  for (const auto& c : cases) EXPECT_EQ(GleanerResultLine(c.code), c.line) << c.code;
  // The template is 29 characters long before the line end.
  EXPECT_EQ(GleanerResultLine(1).size(), 29u + 2);
}

// Only the 32-bit int range is accepted: "2147483647" and "-2147483648" convert, while
// "2147483648" and a twenty-digit number throw EGleanerParameterError. A lone sign, hex, "$", a
// decimal point and trailing text all throw. Blanks or tabs before the digits pass only when
// leadingBlanks is true, and a trailing blank never passes.
TEST(ParseInteger, AcceptsSignedDecimalWholeNumbersOnly) {
  const struct {
    const char* text;
    bool leadingBlanks;
    bool ok;
    // The expected result, read only when ok is true.
    int value;
  } cases[] = {
      {"0", false, true, 0},
      {"12", false, true, 12},
      {"+3", false, true, 3},
      {"-4", false, true, -4},
      {"007", false, true, 7},
      {"2147483647", false, true, 2147483647},
      {"-2147483648", false, true, -2147483647 - 1},
      {" 5", true, true, 5},
      {"  \t5", true, true, 5},
      {" 5", false, false, 0},
      {"5 ", true, false, 0},
      {"2147483648", false, false, 0},
      {"99999999999999999999", false, false, 0},
      {"", false, false, 0},
      {"-", false, false, 0},
      {"abc", false, false, 0},
      {"1a", false, false, 0},
      {"0x10", false, false, 0},
      {"$10", false, false, 0},
      {"1.0", false, false, 0},
  };
  // SCOPED_TRACE attaches the case's text to every failure raised inside this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.ok) {
      EXPECT_EQ(GleanerParseInteger(c.text, 2, c.leadingBlanks), c.value);
    } else {
      EXPECT_THROW(GleanerParseInteger(c.text, 2, c.leadingBlanks), EGleanerParameterError);
    }
  }
}

// Trim removes whitespace and control bytes at both ends ("\x01 " goes) but keeps the inner space.
// CharCount counts code points in valid UTF-8: "a", the two-byte "ä" and "b" give 3. Each byte
// that starts no sequence counts as one, so "\xFF\xFE" gives 2.
TEST(Text, TrimAndCount) {
  EXPECT_EQ(GleanerTrim(std::string(" \t\r\nab c\x01 ")), "ab c");
  EXPECT_EQ(GleanerTrim(std::string("   ")), "");
  EXPECT_EQ(GleanerCharCount("a\xC3\xA4"
                             "b"),
            3u);
  EXPECT_EQ(GleanerCharCount("\xFF\xFE"), 2u);
  // The four-byte character becomes a surrogate pair in UTF-16, and the pair converts back to the
  // same four bytes.
  EXPECT_EQ(GleanerUtf8ToUtf16("a\xC3\xA4\xF0\x9F\x98\x80"), u"a\u00E4\U0001F600");
  EXPECT_EQ(GleanerUtf16ToUtf8(u"a\u00E4\U0001F600"), "a\xC3\xA4\xF0\x9F\x98\x80");
  // A lone high surrogate converts to U+FFFD, the three bytes EF BF BD, rather than being dropped.
  EXPECT_EQ(GleanerUtf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// Every help kind listed must start with the banner line plus a line holding a single space. It
// must end with CR LF followed by one space.
TEST(HelpText, EveryTextHasTheBannerAndEndsWithABlankLine) {
  const std::string banner =
      " ***** Gleaner - Textextraction via commandline-exe! [ 32 bit ] *****\r\n \r\n";
  for (auto help : {TGleanerHelp::General, TGleanerHelp::Parameter1, TGleanerHelp::Parameter5,
                    TGleanerHelp::Parameter7, TGleanerHelp::Parameter9, TGleanerHelp::Parameter12,
                    TGleanerHelp::Option, TGleanerHelp::YesNo}) {
    const std::string text = GleanerHelpText(help);
    EXPECT_EQ(text.substr(0, banner.size()), banner);
    // This guard must stay before the substr. On a shorter text, size() - 3 would wrap around and
    // substr would throw out_of_range instead of failing the check.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), "\r\n ");
  }
}

// Runs the command line with the fake platform, where "in.pdf" exists and
// is read-only, and "out/" is a folder.
struct RunCase {
  // The name becomes the parameterised test's name through the lambda below, so it must be unique
  // and made only of letters and digits.
  const char* name;
  std::vector<std::string> args;
  int code;
  // The expected value of the outcome's ResultLine flag.
  bool resultLine;
  // The number of help texts the fake platform recorded.
  int helps;
};

class CommandLineRun : public ::testing::TestWithParam<RunCase> {};

// Whatever the case stops on, the 0444 attribute of in.pdf must be back afterwards, and neither a
// file nor the clipboard may have been written.
TEST_P(CommandLineRun, GivesTheCodeAndRestoresTheAttributes) {
  FakePlatform platform;
  platform.files = {"in.pdf", "note.txt"};
  platform.folders = {"out/"};
  platform.attributes["in.pdf"] = 0444;
  const RunCase& c = GetParam();
  const TGleanerOutcome outcome = GleanerRun(c.args, platform);
  EXPECT_EQ(outcome.Code, c.code);
  EXPECT_EQ(outcome.ResultLine, c.resultLine);
  EXPECT_EQ(static_cast<int>(platform.helps.size()), c.helps);
  EXPECT_EQ(platform.attributes["in.pdf"], 0444u);
  EXPECT_TRUE(platform.written.empty());
  EXPECT_FALSE(platform.clipboard.has_value());
}

using V = std::vector<std::string>;
// These cases fix the codes. No arguments gives 9006. A first name too short to be a PDF gives
// 9021, even when a later argument is also bad. A missing file gives 9001, and a file that is not
// a PDF or fails to load gives 9002. Opt 1 with fewer than five arguments or a "-" target gives
// 9022. A target without an existing folder gives 9005.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRun,
    ::testing::Values(
        RunCase{"NoArguments", V{}, 9006, true, 1}, RunCase{"ShortName", V{"a.pd"}, 9021, true, 1},
        RunCase{"FirstFailingParameterWins", V{"a.pd", "7"}, 9021, true, 1},
        RunCase{"Missing", V{"missing.pdf"}, 9001, true, 0},
        RunCase{"NoPDFInName", V{"note.txt"}, 9002, true, 0},
        RunCase{"PageCountLoadFails", V{"in.pdf"}, 9002, true, 0},
        RunCase{"PageCountToFileLoadFails", V{"in.pdf", "1"}, 9002, true, 0},
        RunCase{"PageCountToClipboardLoadFails", V{"in.pdf", "2"}, 9002, true, 0},
        RunCase{"TextLoadFails", V{"in.pdf", "2", "0"}, 9002, true, 0},
        RunCase{"TextToFileLoadFails", V{"in.pdf", "1", "0", "0", "out/t.txt"}, 9002, true, 0},
        RunCase{"ThreeArgumentsOpt1", V{"in.pdf", "1", "0"}, 9022, true, 1},
        RunCase{"FourArgumentsOpt1", V{"in.pdf", "1", "0", "1"}, 9022, true, 1},
        RunCase{"Opt1TargetMinus", V{"in.pdf", "1", "0", "1", "-"}, 9022, true, 1},
        RunCase{"BareTarget", V{"in.pdf", "1", "0", "1", "t.txt"}, 9005, true, 0},
        RunCase{"TargetFolderMissing", V{"in.pdf", "1", "0", "1", "none/t.txt"}, 9005, true, 0},
        RunCase{"EmptyOptKeepsZero", V{"in.pdf", "", "0"}, 9002, true, 0},
        RunCase{"EmptyFileNameKeepsEmpty", V{"", "1"}, 9001, true, 0},
        RunCase{"HashWithClock", V{"in.pdf", "2", "1", "0", "-", "0", "-", "0", "0", "1"}, 9002,
                true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The target names the input through a path that differs only in case, and the run refuses it with
// 9007.
TEST(CommandLine, TargetNamingTheInputInAnotherCaseGives9007) {
  FakePlatform platform;
  platform.files = {"out/in.pdf"};
  platform.folders = {"out/", "OUT/"};
  const TGleanerOutcome outcome =
      GleanerRun(V{"out/in.pdf", "1", "0", "1", "OUT/IN.PDF"}, platform);
  EXPECT_EQ(outcome.Code, 9007);
  // The same file under the same spelling is caught too.
  EXPECT_EQ(GleanerRun(V{"out/in.pdf", "1", "0", "1", "out/in.pdf"}, platform).Code, 9007);
}

// The page count (one argument) and the text function (Opt 2 with a third argument) make the same
// three platform calls, in this order, and no others. That leaves 0444 in place.
TEST(CommandLine, BothFunctionsSaveClearAndRestoreTheAttributes) {
  for (const V& args : {V{"in.pdf"}, V{"in.pdf", "2", "0"}}) {
    FakePlatform platform;
    platform.files = {"in.pdf"};
    platform.attributes["in.pdf"] = 0444;
    GleanerRun(args, platform);
    const std::vector<std::string> expected = {"get-attr", "clear-attr", "restore-attr"};
    EXPECT_EQ(platform.calls, expected) << args.size();
    EXPECT_EQ(platform.attributes["in.pdf"], 0444u);
  }
}

// A 1 in the tenth argument wraps the run in begin-busy and end-busy calls, but only while the
// third argument is 0. With the third at 1, the hash case, no busy calls appear.
TEST(CommandLine, BusyIndicatorOnlyWithClockAndNotWithTheHash) {
  const struct {
    V args;
    bool busy;
  } cases[] = {
      {V{"in.pdf", "2", "0", "0", "-", "0", "-", "0", "0", "1"}, true},
      {V{"in.pdf", "2", "0", "0", "-", "0", "-", "0", "0", "0"}, false},
      {V{"in.pdf", "2", "1", "0", "-", "0", "-", "0", "0", "1"}, false},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.files = {"in.pdf"};
    platform.attributes["in.pdf"] = 0444;
    GleanerRun(c.args, platform);
    // The attribute calls are the same in all three cases. Busy calls, when present, come first
    // and last around them.
    std::vector<std::string> expected = {"get-attr", "clear-attr", "restore-attr"};
    if (c.busy) {
      expected.insert(expected.begin(), "begin-busy");
      expected.push_back("end-busy");
    }
    EXPECT_EQ(platform.calls, expected);
  }
}

// Each failed range check returns its own code and shows exactly one help text, the one that
// matches the failed parameter. Both 100000 and -1 in the ninth argument give 9024. A 2 in the
// third or the thirteenth argument gives 9027 with the yes/no text.
TEST(CommandLine, ParameterCheckShowsItsHelpText) {
  const struct {
    V args;
    TGleanerHelp help;
    int code;
  } cases[] = {
      {V{}, TGleanerHelp::General, 9006},
      {V{"abc"}, TGleanerHelp::Parameter1, 9021},
      {V{"in.pdf", "0"}, TGleanerHelp::Option, 9026},
      {V{"in.pdf", "2", "2"}, TGleanerHelp::YesNo, 9027},
      {V{"in.pdf", "2", "0", "0", "abcd"}, TGleanerHelp::Parameter5, 9022},
      {V{"in.pdf", "2", "0", "0", "-", "0", "x"}, TGleanerHelp::Parameter7, 9023},
      {V{"in.pdf", "2", "0", "0", "-", "0", "-", "0", "100000"}, TGleanerHelp::Parameter9, 9024},
      {V{"in.pdf", "2", "0", "0", "-", "0", "-", "0", "-1"}, TGleanerHelp::Parameter9, 9024},
      {V{"in.pdf", "2", "0", "0", "-", "0", "-", "0", "0", "0", "0", "1801"},
       TGleanerHelp::Parameter12, 9025},
      {V{"in.pdf", "2", "0", "0", "-", "0", "-", "0", "0", "0", "0", "0", "2"}, TGleanerHelp::YesNo,
       9027},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    platform.files = {"in.pdf"};
    EXPECT_EQ(GleanerRun(c.args, platform).Code, c.code);
    ASSERT_EQ(platform.helps.size(), 1u);
    EXPECT_EQ(platform.helps[0], GleanerHelpText(c.help));
    EXPECT_EQ(platform.calls.size(), 1u);  // nothing else touched
  }
}

// Unlike the range checks above, text that is not a whole number throws out of GleanerRun before
// any platform call. This covers "x", "1 " with a trailing blank, and a value beyond int range.
TEST(CommandLine, NonNumericParameterIsAnUnexpectedFailure) {
  for (const V& args :
       {V{"in.pdf", "x"}, V{"in.pdf", "2", "0", "0", "-", "0", "-", "0", "1 "},
        V{"in.pdf", "2", "0", "0", "-", "0", "-", "0", "0", "0", "0", "9999999999"}}) {
    FakePlatform platform;
    platform.files = {"in.pdf"};
    EXPECT_THROW(GleanerRun(args, platform), EGleanerParameterError);
    EXPECT_TRUE(platform.calls.empty());
  }
}

// The real sample is used so the load succeeds. With every write failing, the page count to a file
// still returns code 0 with the result line and restores the attribute.
TEST(CommandLine, PageCountFailureAfterLoadingGivesZeroAndRestoresAttributes) {
  const std::string sample = std::string(GLEANER_SOURCE_DIR) + "/samples/sample.pdf";
  FakePlatform platform;
  platform.files = {sample};
  platform.attributes[sample] = 0444;
  platform.failWrites = true;
  const TGleanerOutcome outcome = GleanerRun(V{sample, "1"}, platform);
  EXPECT_EQ(outcome.Code, 0);
  EXPECT_TRUE(outcome.ResultLine);
  EXPECT_EQ(platform.attributes[sample], 0444u);
}

// The folio settings copy the target, the title and the flags, and record the argument count
// passed in.
TEST(FolioSettings, NormalisationBeforeLoading) {
  TGleanerSettings s;
  s.Opt = 1;
  s.target = "out/t.txt";
  s.fast = 1;
  s.ptitel = "page";
  TFolioSettings f = GleanerFolioSettings(s, 7);
  EXPECT_EQ(f.OutputFile, "out/t.txt");
  EXPECT_EQ(f.PageTitle, "page");
  EXPECT_EQ(f.Settings.fast, 1);
  EXPECT_EQ(f.ArgumentCount, 7);

  // A blank target becomes "-", which is the output file with Opt 1.
  s.target.clear();
  // With Opt 1 a blank target becomes the output file "-". With Opt 2 the output file stays empty
  // while the settings' target becomes "-".
  EXPECT_EQ(GleanerFolioSettings(s, 5).OutputFile, "-");
  s.Opt = 2;
  EXPECT_EQ(GleanerFolioSettings(s, 5).OutputFile, "");
  EXPECT_EQ(GleanerFolioSettings(s, 5).Settings.target, "-");

  // "-" and empty titles mean no titles.
  s.ptitel = "-";
  EXPECT_EQ(GleanerFolioSettings(s, 5).PageTitle, "");
  s.ptitel.clear();
  EXPECT_EQ(GleanerFolioSettings(s, 5).PageTitle, "");

  // Trimmed entries turn the line layout off.
  s.lspaces = 1;
  s.fast = 1;
  // Setting lspaces forces fast to 0 even though fast was set to 1.
  EXPECT_EQ(GleanerFolioSettings(s, 5).Settings.fast, 0);

  // The change hash takes the line layout and nothing that shapes the text.
  TGleanerSettings h;
  // With hw set, fast comes out 1 even though lspaces is 1, which on its own turns fast off.
  h.hw = 1;
  h.pos = h.wlist = h.clock = h.blank = h.lspaces = 1;
  h.page = 4;
  h.ende = 30;
  h.ptitel = "page";
  f = GleanerFolioSettings(h, 13);
  EXPECT_EQ(f.Settings.fast, 1);
  // One sum checks that all seven fields set above, to 1, 4 and 30, are zeroed.
  EXPECT_EQ(f.Settings.pos + f.Settings.wlist + f.Settings.clock + f.Settings.blank +
                f.Settings.lspaces + f.Settings.page + f.Settings.ende,
            0);
  EXPECT_EQ(f.PageTitle, "");
}

// Error 401 maps to 9002 and 404 to 9003; a successful load with zero pages gives 9013. Otherwise
// one argument or Opt 0 returns the page count itself as the code. Opt 1 writes "12\r\n" to a file
// and returns 1, and Opt 2 puts "12" on the clipboard and returns 1.
TEST(PageCount, OutcomeFromTheLoad) {
  TGleanerSettings s;
  s.FileName = "dir/in.pdf";
  const struct {
    int argc, opt, lastError, pages, code;
    const char* file;
    const char16_t* clip;
  } cases[] = {
      {1, 0, 401, 0, 9002, nullptr, nullptr}, {1, 0, 404, 0, 9003, nullptr, nullptr},
      {2, 2, 404, 0, 9003, nullptr, nullptr}, {1, 0, 0, 0, 9013, nullptr, nullptr},
      {2, 1, 0, 0, 9013, nullptr, nullptr},   {1, 0, 0, 300, 300, nullptr, nullptr},
      {2, 0, 0, 12, 12, nullptr, nullptr},    {2, 1, 0, 12, 1, "12\r\n", nullptr},
      {2, 2, 0, 12, 1, nullptr, u"12"},
  };
  // The settings are shared by all cases. Only Opt changes, so FileName stays "dir/in.pdf"
  // throughout.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.argc << " " << c.opt << " " << c.lastError << " " << c.pages);
    FakePlatform platform;
    s.Opt = c.opt;
    const TGleanerOutcome outcome =
        GleanerFinishPageCount(s, c.argc, c.lastError, c.pages, platform);
    EXPECT_EQ(outcome.Code, c.code);
    EXPECT_TRUE(outcome.ResultLine);
    if (c.file) {
      ASSERT_EQ(platform.written.size(), 1u);
      // The count file's name is the input name with ".txt" appended, so "dir/in.pdf" gives
      // "dir/in.pdf.txt".
      EXPECT_EQ(platform.written["dir/in.pdf.txt"], c.file);
    } else {
      EXPECT_TRUE(platform.written.empty());
    }
    if (c.clip) {
      // The clipboard is cleared before it is set, and no other platform call is made.
      EXPECT_EQ(platform.calls, (std::vector<std::string>{"clear-clipboard", "set-clipboard"}));
      EXPECT_EQ(platform.clipboard, std::u16string(c.clip));
    } else {
      EXPECT_FALSE(platform.clipboard.has_value());
    }
  }
}

}  // namespace
