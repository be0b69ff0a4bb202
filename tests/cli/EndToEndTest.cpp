// Runs the real gleaner executable in a scratch folder and checks the exit
// status, the result line, the help text on standard error, and that
// nothing was written (no new files, no clipboard file, input unchanged).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nettle/md5.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CorvidPDFLibrary1211.h"
#include "ExpectedHelpTexts.h"
#include "engine/GlyphControlsPdf.h"
#include "OutputBytes.h"

namespace {

// Exit code 1 and a message on standard error, no result line.
constexpr int kUnexpected = -1;

struct RunResult {
  int status = -1;  // exit status (0..255), -1 when the process did not exit
  std::string out;
  std::string err;
};

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string, because
// inserting a buffer that yields no characters leaves the string stream empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream creates or truncates the file. Failures are not reported, so a setup write
// that fails only shows up later as a wrong expectation.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The result line for a code, written out independently of the program.
std::string ResultLine(int code) {
  // Pads the code with leading blanks to four characters, or puts one blank before it when it
  // already has four or more digits: 1 gives "   1", 0 gives "   0" and 9006 gives " 9006". The
  // fixed text and CR LF follow.
  std::string digits = std::to_string(code);
  if (digits.size() < 4)
    digits = std::string(4 - digits.size(), ' ') + digits;
  else
    digits = " " + digits;
  return "Runtime error" + digits + " at 00474C4E\r\n";
}

// Gives each test a fresh folder under /tmp with a work folder, where gleaner runs, and a runtime
// folder, which it receives as XDG_RUNTIME_DIR. The work folder is seeded with a non-PDF a.pdf, a
// text file, a name that contains ".pdf" only in the middle, a folder named like a PDF file and a
// symbolic link to a.pdf. Tests on a.pdf rely on these entries.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array and
    // not a string literal.
    char name[] = "/tmp/gleaner-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    work_ = root_ + "/work";
    runtime_ = root_ + "/runtime";
    ASSERT_EQ(::mkdir(work_.c_str(), 0755), 0);
    // The runtime folder is owner-only, which is the access the XDG base directory specification
    // requires of XDG_RUNTIME_DIR.
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((work_ + "/sub").c_str(), 0755), 0);
    WriteFile(work_ + "/a.pdf", kNotPDF);
    WriteFile(work_ + "/note.txt", "a note\n");
    WriteFile(work_ + "/old.pdf.bak", kNotPDF);
    ASSERT_EQ(::mkdir((work_ + "/folder.pdf").c_str(), 0755), 0);
    // The link target is resolved relative to the link's own folder, so sub/link.pdf names
    // work/a.pdf.
    ASSERT_EQ(::symlink("../a.pdf", (work_ + "/sub/link.pdf").c_str()), 0);
  }
  // Undoes the chmod that tests apply to a.pdf before the whole scratch tree is removed.
  void TearDown() override {
    ::chmod((work_ + "/a.pdf").c_str(), 0644);
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // Runs gleaner with `args` in the work folder, without a display, with the
  // clipboard file in the scratch runtime folder.
  RunResult Run(const std::vector<std::string>& args,
                const std::vector<std::string>& extraEnv = {}) {
    // Standard output and error are captured in files under the root, outside the work and runtime
    // folders, so they never appear in a Snapshot.
    const std::string outPath = root_ + "/stdout";
    const std::string errPath = root_ + "/stderr";
    std::vector<std::string> env;
    // Copies the environment but drops the display variables, XDG_RUNTIME_DIR and
    // GLEANER_WARNINGS, so the caller's session cannot change where output goes or whether
    // warnings print. rfind with position 0 is a prefix test.
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
          v.rfind("XDG_RUNTIME_DIR=", 0) == 0 || v.rfind("GLEANER_WARNINGS=", 0) == 0)
        continue;
      env.push_back(v);
    }
    // This runtime folder is then read back by the tests as the place where the clipboard file
    // gleaner-clipboard.txt lives.
    env.push_back("XDG_RUNTIME_DIR=" + runtime_);
    // Extra settings come last and are added untouched; WarningsGoToStandardErrorOnlyWhenAskedFor
    // passes GLEANER_WARNINGS this way.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    // The char pointers point into `env`'s strings, so `env` must stay alive and unchanged until
    // execve.
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    // GLEANER_EXE is both the path handed to execve and argv[0]; the test arguments follow it.
    std::vector<std::string> argStore = {GLEANER_EXE};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child replaces its standard streams and changes into the work folder before exec, so
    // relative names such as "a.pdf" or "sub/out.txt" resolve there and the program never waits on
    // input.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Exit status 127 marks a child that could not set up its streams or folder; the same status
      // follows a failed execve.
      if (in < 0 || out < 0 || err < 0 || ::chdir(work_.c_str()) != 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(GLEANER_EXE, argv.data(), envp.data());
      ::_exit(127);
    }
    // The status is filled in only when the child exited normally. A failed fork, a failed wait or
    // death by a signal leaves -1, which no expected code matches.
    RunResult r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      r.status = WEXITSTATUS(status);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
  }

  // Every file below the work and runtime folders with its size and bytes.
  std::map<std::string, std::string> Snapshot() const {
    // Maps each full path under both folders to a value that encodes its kind, and for regular
    // files also its bytes and permission bits. Two equal snapshots therefore mean no entry was
    // created, removed, rewritten or re-permissioned.
    std::map<std::string, std::string> files;
    for (const std::string& top : {work_, runtime_}) Walk(top, files);
    return files;
  }

  static void Walk(const std::string& folder, std::map<std::string, std::string>& files) {
    // A folder that cannot be opened is skipped silently and contributes no entries.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "/" + name;
      // lstat describes a symbolic link itself instead of its target, so sub/link.pdf is recorded
      // as a link and never read through. The result is not checked; a zeroed stat makes a failed
      // entry count as a regular file.
      struct stat st {};
      ::lstat(path.c_str(), &st);
      if (S_ISDIR(st.st_mode)) {
        files[path] = "<dir>";
        Walk(path, files);
      } else if (S_ISLNK(st.st_mode)) {
        files[path] = "<link>";
      } else {
        // The permission bits are appended so that a chmod alone, with the bytes unchanged, also
        // makes two snapshots differ.
        files[path] = ReadFile(path) + "|mode " + std::to_string(st.st_mode & 07777);
      }
    }
    ::closedir(dir);
  }

  // Any run that gets as far as loading this text ends with 9002, which the ReachTheLoad cases use
  // as proof that all earlier checks passed.
  static constexpr const char* kNotPDF = "This is a text file, not a PDF document.\n";
  std::string root_, work_, runtime_;
};

// One row of the parameterized suites. gtest uses `name` as the test name suffix, so it must be
// made of letters, digits and underscores only.
struct Case {
  const char* name;
  std::vector<std::string> args;
  int code;          // the result code, or kUnexpected
  const char* help;  // expected standard error, nullptr for none
};

// Joins the scratch fixture with gtest's parameter interface, so each Case runs in its own fresh
// folder.
class EndToEnd : public Scratch, public ::testing::WithParamInterface<Case> {};

// Every case also checks that the run left the work and runtime folders exactly as they were.
TEST_P(EndToEnd, ExitStatusResultLineHelpAndNothingWritten) {
  const Case& c = GetParam();
  const auto before = Snapshot();
  const RunResult r = Run(c.args);
  // For an unexpected failure, only the shape of the outcome is fixed: status 1, no result line
  // and some text on standard error. The text itself is not compared.
  if (c.code == kUnexpected) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  } else {
    // An exit status holds only the low eight bits of the code. For example, 9006 is 35 × 256 +
    // 46, so the expected status is 46, while the result line still shows the full 9006.
    EXPECT_EQ(r.status, c.code & 0xFF);
    EXPECT_EQ(r.out, ResultLine(c.code));
    EXPECT_EQ(r.err, c.help ? c.help : "");
  }
  EXPECT_EQ(Snapshot(), before);
}

using V = std::vector<std::string>;
// Thirteen valid parameters for the text function (clipboard output).
V Valid13() { return {"a.pdf", "2", "0", "1", "-", "0", "-", "0", "0", "0", "0", "0", "0"}; }
// Parameters are numbered from 1, as in the case names. at() throws std::out_of_range for a number
// beyond the list, such as 14 on Valid13().
V With(V args, std::size_t parameter, const std::string& value) {
  args.at(parameter - 1) = value;
  return args;
}
// Adds one more argument past the thirteen, as FourteenthIgnored does.
V Plus(V args, const std::string& extra) {
  args.push_back(extra);
  return args;
}

// These cases expect each parameter's own result code and help text. P1TooShortBeatsLaterErrors
// expects the first parameter to be checked before the second. With option 1, three or four
// arguments or a target of "-" all expect 9022, the parameter 5 error. The name lambda turns each
// Case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    ParameterChecks, EndToEnd,
    ::testing::Values(Case{"NoArguments", V{}, 9006, kGeneralHelp},
                      Case{"P1TooShort", V{"a.pd"}, 9021, kParameter1Help},
                      Case{"P1TooShortBeatsLaterErrors", V{"a.pd", "7"}, 9021, kParameter1Help},
                      Case{"P2Invalid", V{"a.pdf", "3"}, 9026, kOptionHelp},
                      Case{"P2Zero", V{"a.pdf", "0"}, 9026, kOptionHelp},
                      Case{"P3Invalid", With(Valid13(), 3, "2"), 9027, kYesNoHelp},
                      Case{"P4Invalid", With(Valid13(), 4, "-1"), 9027, kYesNoHelp},
                      Case{"P5TooShort", With(Valid13(), 5, "abcd"), 9022, kParameter5Help},
                      Case{"P6Invalid", With(Valid13(), 6, "7"), 9027, kYesNoHelp},
                      Case{"P7TooShort", With(Valid13(), 7, "x"), 9023, kParameter7Help},
                      Case{"P8Invalid", With(Valid13(), 8, "2"), 9027, kYesNoHelp},
                      Case{"P9TooHigh", With(Valid13(), 9, "100000"), 9024, kParameter9Help},
                      Case{"P9Negative", With(Valid13(), 9, "-1"), 9024, kParameter9Help},
                      Case{"P10Invalid", With(Valid13(), 10, "2"), 9027, kYesNoHelp},
                      Case{"P11Invalid", With(Valid13(), 11, "2"), 9027, kYesNoHelp},
                      Case{"P12TooHigh", With(Valid13(), 12, "1801"), 9025, kParameter12Help},
                      Case{"P12Negative", With(Valid13(), 12, "-5"), 9025, kParameter12Help},
                      Case{"P13Invalid", With(Valid13(), 13, "2"), 9027, kYesNoHelp},
                      Case{"ThreeArgumentsOpt1", V{"a.pdf", "1", "0"}, 9022, kParameter5Help},
                      Case{"FourArgumentsOpt1", V{"a.pdf", "1", "0", "1"}, 9022, kParameter5Help},
                      Case{"Opt1TargetMinus", V{"a.pdf", "1", "0", "1", "-"}, 9022,
                           kParameter5Help},
                      Case{"NonNumericOpt", V{"a.pdf", "x"}, kUnexpected, nullptr},
                      Case{"NonNumericHash", V{"a.pdf", "2", "yes"}, kUnexpected, nullptr},
                      Case{"P9TrailingBlankFails", With(Valid13(), 9, "1 "), kUnexpected, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Names resolve in the work folder. The last four cases name the input itself as the target
// through another spelling, another letter case, a parent-folder path or a symbolic link, and each
// expects 9007.
INSTANTIATE_TEST_SUITE_P(
    FileChecks, EndToEnd,
    ::testing::Values(
        Case{"InputMissing", V{"missing.pdf"}, 9001, nullptr},
        Case{"InputIsAFolder", V{"folder.pdf", "2", "0"}, 9001, nullptr},
        Case{"NameWithoutPDF", V{"note.txt"}, 9002, nullptr},
        Case{"BareTarget", V{"a.pdf", "1", "0", "1", "out.txt"}, 9005, nullptr},
        Case{"TargetFolderMissing", V{"a.pdf", "1", "0", "1", "none/out.txt"}, 9005, nullptr},
        Case{"TargetOtherCase", V{"./a.pdf", "1", "0", "1", "./A.PDF"}, 9007, nullptr},
        Case{"TargetDotSpelling", V{"a.pdf", "1", "0", "1", "./a.pdf"}, 9007, nullptr},
        Case{"TargetParentSpelling", V{"a.pdf", "1", "0", "1", "sub/../a.pdf"}, 9007, nullptr},
        Case{"TargetSymbolicLink", V{"a.pdf", "1", "0", "1", "sub/link.pdf"}, 9007, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The input is not a PDF document: every run that reaches the load ends
// with 9002, which shows that the parameters before it were accepted.
INSTANTIATE_TEST_SUITE_P(
    ReachTheLoad, EndToEnd,
    ::testing::Values(Case{"PageCount", V{"a.pdf"}, 9002, nullptr},
                      Case{"PageCountToFile", V{"a.pdf", "1"}, 9002, nullptr},
                      Case{"PageCountToClipboard", V{"a.pdf", "2"}, 9002, nullptr},
                      Case{"PageCountBlankOpt", V{"a.pdf", " "}, 9002, nullptr},
                      Case{"TextThreeArgumentsOpt2", V{"a.pdf", "2", "0"}, 9002, nullptr},
                      Case{"TextToFile", V{"a.pdf", "1", "0", "1", "sub/out.txt"}, 9002, nullptr},
                      Case{"TextAllThirteen", Valid13(), 9002, nullptr},
                      Case{"FourteenthIgnored", Plus(With(Valid13(), 13, "1"), "not-a-number"),
                           9002, nullptr},
                      Case{"EmptyOptKeepsZero", V{"a.pdf", "", "0"}, 9002, nullptr},
                      Case{"EmptyHashKeepsZero", V{"a.pdf", "2", "", "1"}, 9002, nullptr},
                      Case{"P9LeadingBlank", With(Valid13(), 9, " 1"), 9002, nullptr},
                      Case{"BlanksAroundNumbers", V{"a.pdf", " 2 ", "\t0"}, 9002, nullptr},
                      Case{"PosAndFast", With(Valid13(), 8, "1"), 9002, nullptr},
                      Case{"NameContainsPDFAnywhere", V{"old.pdf.bak"}, 9002, nullptr},
                      Case{"EmptyFileNameKeepsEmpty", V{"", "2"}, 9001, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Tries each of four argument lists with each of three modes. Each run must reach the load (9002)
// and leave the mode exactly as set; the streamed size tells which argument list failed.
TEST_F(Scratch, ReadOnlyInputStaysReadOnlyInBothFunctions) {
  const std::string input = work_ + "/a.pdf";
  for (const V& args : {V{"a.pdf"}, V{"a.pdf", "2"}, V{"a.pdf", "2", "0"},
                        V{"a.pdf", "1", "0", "1", "sub/out.txt"}}) {
    for (mode_t mode : {0444, 0400, 0640}) {
      ASSERT_EQ(::chmod(input.c_str(), mode), 0);
      const RunResult r = Run(args);
      EXPECT_EQ(r.out, ResultLine(9002));
      struct stat st {};
      ASSERT_EQ(::stat(input.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << args.size();
    }
  }
  // The content is checked once after all twelve runs: none of them may have written to the input.
  EXPECT_EQ(ReadFile(input), kNotPDF);
}

// Glyphs that decode to control characters and lone surrogates: every form
// of the text file converts cleanly to UTF-8, and nothing but the line ends
// is a control character; the clipboard gets U+FFFD for the lone surrogates.
TEST_F(Scratch, MendedGlyphTextConvertsCleanlyInEveryForm) {
  // g.pdf is written only in this test, next to the fixture's files.
  WriteFile(work_ + "/g.pdf", glyph_controls::Pdf());
  // The four forms, as the other tests use the parameters: lines (parameter 4 is 1), records
  // (parameter 4 is 0), records with parameter 8 set, and records with parameter 6 set.
  const V forms[] = {V{"g.pdf", "1", "0", "1", "sub/out.txt"},
                     V{"g.pdf", "1", "0", "0", "sub/out.txt"},
                     V{"g.pdf", "1", "0", "0", "sub/out.txt", "0", "-", "1"},
                     V{"g.pdf", "1", "0", "0", "sub/out.txt", "1"}};
  for (const V& args : forms) {
    SCOPED_TRACE(args.size());
    // Result code 1 is what the tests expect whenever text was extracted and written.
    ASSERT_EQ(Run(args).out, ResultLine(1));
    const std::string utf8 = root_ + "/out.utf8";
    // iconv exits nonzero on input that is not valid UTF-16LE, such as an unpaired surrogate, so
    // this assertion already shows the file has none. The byte-order mark becomes the encoded
    // U+FEFF, whose bytes all pass the control check below.
    ASSERT_EQ(std::system(("iconv -f UTF-16LE -t UTF-8 '" + work_ + "/sub/out.txt' > '" + utf8 +
                           "'")
                              .c_str()),
              0);
    const std::string text = ReadFile(utf8);
    // The file must contain the exact sequence that the document's mended glyphs produce.
    EXPECT_NE(text.find("A  \xEF\xBF\xBD \xF0\x9F\x98\x80\xEF\xBF\xBD"), std::string::npos);
    // Only a CR immediately followed by LF is skipped as a line end; a lone CR or LF, or any other
    // byte below 0x20, fails. Bytes of 0x80 and above pass this check and are then tested for C1
    // controls.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
        continue;
      }
      EXPECT_GE(c, 0x20) << i;
      // A C1 control in UTF-8 is C2 80 to C2 9F.
      if (c == 0xC2 && i + 1 < text.size()) {
        EXPECT_GE(static_cast<unsigned char>(text[i + 1]), 0xA0) << i;
      }
    }
  }
  // With option 2, the output is read back from the clipboard file in the runtime folder.
  ASSERT_EQ(Run({"g.pdf", "2", "0", "1"}).out, ResultLine(1));
  EXPECT_NE(ReadFile(runtime_ + "/gleaner-clipboard.txt").find("A  \xEF\xBF\xBD "),
            std::string::npos);
}

// A damaged document: the same outcome and text with and without the
// warnings; with GLEANER_WARNINGS=1 the trail follows on standard error.
TEST_F(Scratch, WarningsGoToStandardErrorOnlyWhenAskedFor) {
  // Overwrites the number after the last "startxref" line (10 is the length of "startxref\n") with
  // an offset past the end of the file, so the cross-reference section cannot be read.
  std::string pdf = glyph_controls::Pdf();
  const std::size_t at = pdf.rfind("startxref\n") + 10;
  pdf.replace(at, pdf.find('\n', at) - at, "99999");
  WriteFile(work_ + "/d.pdf", pdf);
  const V args{"d.pdf", "1", "0", "1", "sub/out.txt"};
  // Run without GLEANER_WARNINGS; its output file is kept to compare with the run that asks for
  // warnings.
  const RunResult quiet = Run(args);
  const std::string quietText = ReadFile(work_ + "/sub/out.txt");
  EXPECT_EQ(quiet.err, "");
  // Only the value "1" turns warnings on; "0" and "yes" must stay silent.
  for (const char* value : {"0", "yes"})
    EXPECT_EQ(Run(args, {std::string("GLEANER_WARNINGS=") + value}).err, "") << value;
  // Asking for warnings must change nothing but standard error: same status, same result line,
  // same output file.
  const RunResult told = Run(args, {"GLEANER_WARNINGS=1"});
  EXPECT_EQ(told.status, quiet.status);
  EXPECT_EQ(told.out, ResultLine(1));
  EXPECT_EQ(told.out, quiet.out);
  EXPECT_EQ(ReadFile(work_ + "/sub/out.txt"), quietText);
  // The trail is fixed byte for byte, including the offset that was written in and the number of
  // objects found by the rescan.
  EXPECT_EQ(told.err,
            "gleaner: cross-reference section unreadable (offset 99999)\n"
            "gleaner: cross-reference table unusable: rebuilt by scanning the file, 6 objects "
            "found\n");
  // The page count function reads the same document.
  EXPECT_EQ(Run({"d.pdf"}, {"GLEANER_WARNINGS=1"}).err, told.err);
}

// A PDF file with a page tree of no pages, written with exact offsets.
std::string NoPagesPDF() {
  // Builds a valid two-object file with exact offsets: catalog 1 points at page tree 2, whose
  // /Kids is empty and /Count 0.
  const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [] /Count 0 >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (int i = 0; i < 2; ++i) {
    // The offset is taken before "n 0 obj" is written, so each cross-reference entry points at the
    // start of its object.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The subsection "0 3" covers objects 0 to 2. Object 0 is the usual free entry with generation
  // 65535.
  pdf += "xref\n0 3\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    // Each entry is exactly 20 bytes: ten zero-padded offset digits, a space, five generation
    // digits, a space, "n", a space and LF.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  // startxref gives the byte offset of the "xref" keyword recorded above.
  return pdf + "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
}

// Documents the engine loads: s.pdf (the three-page sample), none.pdf (no
// pages) and pw.pdf (needs a user password).
class Loaded : public Scratch {
 protected:
  // The sample and the encrypted file are copied from folders passed in as the GLEANER_SOURCE_DIR
  // and GLEANER_TEST_DATA_DIR macros.
  void SetUp() override {
    Scratch::SetUp();
    WriteFile(work_ + "/s.pdf", ReadFile(std::string(GLEANER_SOURCE_DIR) + "/samples/sample.pdf"));
    WriteFile(work_ + "/none.pdf", NoPagesPDF());
    WriteFile(work_ + "/pw.pdf", ReadFile(std::string(GLEANER_TEST_DATA_DIR) +
                                          "/encryption/rc4-40-user-password.pdf"));
  }
};

// For the page count, the code is the count itself, 3 for the sample. A tree with no pages gives
// 9013 for the page count but 9004 for the text function, and a user password gives 9003 in every
// form. For example, 9013 & 0xFF is 53, the expected exit status.
TEST_F(Loaded, LoadOutcomesOfBothFunctions) {
  const struct {
    V args;
    int code;
  } cases[] = {
      {V{"s.pdf"}, 3},          {V{"s.pdf", " "}, 3},
      {V{"none.pdf"}, 9013},    {V{"none.pdf", "2", "0"}, 9004},
      {V{"pw.pdf"}, 9003},      {V{"pw.pdf", "2", "0"}, 9003},
      {V{"pw.pdf", "1"}, 9003},
  };
  // Each case checks the status, the result line, an empty standard error and an unchanged folder
  // tree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
    const auto before = Snapshot();
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.code & 0xFF);
    EXPECT_EQ(r.out, ResultLine(c.code));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Snapshot(), before);
  }
}

// Option 1 writes the count with CR LF to the input name plus ".txt" and ends with code 1.
TEST_F(Loaded, PageCountGoesToTheInputNameWithTxtOrToTheClipboard) {
  const RunResult toFile = Run({"s.pdf", "1"});
  EXPECT_EQ(toFile.status, 1);
  EXPECT_EQ(toFile.out, ResultLine(1));
  EXPECT_EQ(ReadFile(work_ + "/s.pdf.txt"), "3\r\n");
  // An existing file is replaced.
  WriteFile(work_ + "/s.pdf.txt", "a much longer earlier content\r\n");
  EXPECT_EQ(Run({"s.pdf", "1"}).status, 1);
  EXPECT_EQ(ReadFile(work_ + "/s.pdf.txt"), "3\r\n");

  // Option 2 replaces the earlier clipboard file with the bare count, without a line end.
  WriteFile(runtime_ + "/gleaner-clipboard.txt", "earlier clipboard text");
  const RunResult toClipboard = Run({"s.pdf", "2"});
  EXPECT_EQ(toClipboard.status, 1);
  EXPECT_EQ(toClipboard.out, ResultLine(1));
  EXPECT_EQ(ReadFile(runtime_ + "/gleaner-clipboard.txt"), "3");
}

// Runs five forms on a read-only sample. The expected status is checked only where it is known.
TEST_F(Loaded, ReadOnlyDocumentStaysReadOnlyAfterEitherFunction) {
  const std::string input = work_ + "/s.pdf";
  const struct {
    V args;
    int status;  // -1: whatever the text function ends with
  } cases[] = {{V{"s.pdf"}, 3},
               {V{"s.pdf", "1"}, 1},
               {V{"s.pdf", "2"}, 1},
               {V{"s.pdf", "2", "0"}, -1},
               {V{"s.pdf", "1", "0", "1", "sub/out.txt"}, -1}};
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(input.c_str(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(::stat(input.c_str(), &before), 0);
    const RunResult r = Run(c.args);
    if (c.status >= 0) {
      EXPECT_EQ(r.status, c.status);
    }
    // The file is left exactly as it was: no chmod, so not even its ctime moves.
    struct stat st {};
    ASSERT_EQ(::stat(input.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u) << c.args.size();
    // Any chmod updates ctime, even to the same mode, and so does any write. Equal ctimes
    // therefore show the inode was not touched at all, which a mode check alone cannot show.
    EXPECT_EQ(st.st_ctim.tv_sec, before.st_ctim.tv_sec) << c.args.size();
    EXPECT_EQ(st.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << c.args.size();
  }
  ::chmod(input.c_str(), 0644);
}

// A folder named like the count file makes the write fail. The tests expect code 0 and a result
// line then, unlike the text function, where an unwritable file ends with status 1 and no result
// line.
TEST_F(Loaded, PageCountThatCannotBeWrittenEndsWithCodeZero) {
  // The count file's name is taken by a folder, so it cannot be written.
  ASSERT_EQ(::mkdir((work_ + "/s.pdf.txt").c_str(), 0755), 0);
  const RunResult r = Run({"s.pdf", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ResultLine(0));
}

// ---------------------------------------------------------------------------
// The text function on generated documents.

// A PDF file of the given object bodies (object n is bodies[n - 1], the
// catalog is object 1), with exact cross-reference offsets.
std::string BuildPDF(const std::vector<std::string>& bodies, const std::string& trailer = "") {
  // Object n is placed at offset offsets[n-1]. The second header line is a comment line.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The subsection and /Size both count object 0, so each is one more than the number of bodies.
  pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  // `trailer` is inserted as is before ">>", after "/Root 1 0 R ".
  return pdf + "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " +
         trailer + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A document of pages on a 612 x 792 box, page i showing contents[i] with
// Helvetica as /F1 (an empty content: a page without /Contents). With
// `shared`, every page uses the one content stream of contents[0].
// `statedCount` >= 0 replaces the page count the tree states.
std::string PagesPDF(const std::vector<std::string>& contents, const std::string& font = "",
                     bool shared = false, int sharedPages = 0, long long statedCount = -1) {
  // Object 1 is the catalog, 2 the page tree (filled last, once the kids are known) and 3 the
  // font. With `shared`, object 4 is the single content stream. Otherwise, each page with content
  // is followed by its own stream. For example, {"x", "", "y"} gives page 4 with stream 5, page 6
  // without /Contents, and page 7 with stream 8.
  const int pages = shared ? sharedPages : static_cast<int>(contents.size());
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     font.empty()
                                         ? "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                           "/Encoding /WinAnsiEncoding >>"
                                         : font};
  auto stream = [](const std::string& data) {
    // /Length is the data size alone; the LF before "endstream" is not counted.
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  const std::string resources = " /Resources << /Font << /F1 3 0 R >> >>";
  std::string kids;
  if (shared) bodies.push_back(stream(contents.at(0)));
  // Matches the stream's position only because it is pushed as the fourth body, right after the
  // font.
  const int sharedObject = 4;
  for (int i = 0; i < pages; ++i) {
    const int pageObject = static_cast<int>(bodies.size()) + 1;
    kids += std::to_string(pageObject) + " 0 R ";
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + resources;
    if (shared) {
      bodies.push_back(page + " /Contents " + std::to_string(sharedObject) + " 0 R >>");
    } else if (contents[i].empty()) {
      bodies.push_back(page + " >>");
    } else {
      bodies.push_back(page + " /Contents " + std::to_string(pageObject + 1) + " 0 R >>");
      bodies.push_back(stream(contents[i]));
    }
  }
  // A statedCount of 0 or more is written as /Count even if it does not match the number of kids;
  // LyingPageCountStopsAtTheLastPageThatExists uses this.
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " +
              std::to_string(statedCount >= 0 ? statedCount : pages) + " >>";
  return BuildPDF(bodies);
}

// One text-showing operation at (x, y) in 12-point Helvetica.
std::string Show(double x, double y, const std::string& text) {
  // %g prints 72 as "72" and 72.75 as "72.75". BT resets the text matrix, so Td here places the
  // text at (x, y) on the page. `text` goes between the parentheses unescaped.
  char position[64];
  std::snprintf(position, sizeof position, "%g %g Td", x, y);
  return std::string("BT /F1 12 Tf ") + position + " (" + text + ") Tj ET\n";
}

// Low byte first; characters outside the BMP must already be given as surrogate pairs in the
// u16string.
std::string Utf16LE(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The output file for a text: byte-order mark, UTF-16LE, CR LF.
std::string OutputFile(const std::u16string& text) { return "\xFF\xFE" + Utf16LE(text + u"\r\n"); }

// Decodes output bytes back into text through OutputFileText, for comparisons and failure
// messages.
std::u16string FileText(const std::string& bytes) { return OutputFileText(bytes); }

// Every non-ASCII unit becomes '?'; the result serves only as readable failure output.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// MD5 of a digit text in UTF-16LE, as 32 upper-case hexadecimal digits.
std::string Md5Hex(const std::string& digits) {
  // Each ASCII character followed by a zero byte is its UTF-16LE form, so this is correct only for
  // ASCII input such as digits.
  std::string bytes;
  for (char c : digits) bytes += std::string{c, '\0'};
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof digest, digest);
  std::string hex;
  for (std::uint8_t b : digest) {
    // The high nibble comes first, then the low one, looked up in an upper-case digit table.
    hex += "0123456789ABCDEF"[b >> 4];
    hex += "0123456789ABCDEF"[b & 0xF];
  }
  return hex;
}

// blank3.pdf has three pages without /Contents, and none.pdf has a page tree with no pages.
class Folio : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    Put("blank3.pdf", PagesPDF({"", "", ""}));
    Put("none.pdf", NoPagesPDF());
  }
  void Put(const std::string& name, const std::string& bytes) {
    WriteFile(work_ + "/" + name, bytes);
  }
  std::string Out() const { return ReadFile(work_ + "/sub/out.txt"); }
  std::string Clipboard() const { return ReadFile(runtime_ + "/gleaner-clipboard.txt"); }
  // The stat result is not checked; a missing file reports size 0.
  std::int64_t Size(const std::string& name) const {
    struct stat st {};
    ::stat((work_ + "/" + name).c_str(), &st);
    return st.st_size;
  }
};

// Each refused document is run through both the clipboard and the file form, and each must give
// its own code.
TEST_F(Folio, RefusedDocumentsEndWithTheirCodesAndWriteNothing) {
  const std::string cyrillic =
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica"
      "/Encoding<</Type/Encoding/Differences[65/afii10017]>>>>";
  Put("cyrillic.pdf", PagesPDF({""}, cyrillic));
  // Replaces the first "17" in the font's glyph name with "16", which the cases expect to load and
  // end with code 9 instead of 9015.
  Put("cyrillic16.pdf",
      PagesPDF({""}, std::string(cyrillic).replace(cyrillic.find("17"), 2, "16")));
  // The CID font data sits in object 4, which no page references.
  Put("cjk.pdf",
      BuildPDF({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                "<< /CIDSystemInfo << /Ordering (Japan1) >> /Encoding /UniJIS-UTF16-H "
                "/Other (Korea1) >>"}));
  Put("pw.pdf",
      ReadFile(std::string(GLEANER_TEST_DATA_DIR) + "/encryption/rc4-40-user-password.pdf"));
  const struct {
    const char* file;
    int code;
  } cases[] = {{"none.pdf", 9004},
               {"cyrillic.pdf", 9015},
               {"cjk.pdf", 9016},
               {"pw.pdf", 9003},
               {"cyrillic16.pdf", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    for (const V& args : {V{c.file, "2", "0"}, V{c.file, "1", "0", "1", "sub/out.txt"}}) {
      const auto before = Snapshot();
      const RunResult r = Run(args);
      EXPECT_EQ(r.status, c.code & 0xFF);
      EXPECT_EQ(r.out, ResultLine(c.code));
      EXPECT_EQ(r.err, "");
      // Code 9 is left out of the snapshot check because a textless document still writes the
      // output file, as the next test shows.
      if (c.code > 9) {
        EXPECT_EQ(Snapshot(), before);
      }
    }
  }
}

// Code 9 marks a document with no text. The file form still writes its mark and line end; the
// clipboard forms leave the clipboard file untouched.
TEST_F(Folio, TextlessDocumentWritesTheMarkAndLineEndOrLeavesTheClipboardAlone) {
  WriteFile(work_ + "/sub/out.txt", "an earlier and much longer output file");
  const RunResult toFile = Run({"blank3.pdf", "1", "0", "1", "sub/out.txt"});
  EXPECT_EQ(toFile.status, 9);
  EXPECT_EQ(toFile.out, ResultLine(9));
  // The explicit length 6 keeps the embedded zero bytes: byte-order mark, CR and LF, each in
  // UTF-16LE.
  EXPECT_EQ(Out(), std::string("\xFF\xFE\r\0\n\0", 6));

  WriteFile(runtime_ + "/gleaner-clipboard.txt", "earlier clipboard text");
  for (const V& args : {V{"blank3.pdf", "2", "0"}, V{"blank3.pdf", "2", "0", "1"},
                        V{"blank3.pdf", "2", "0", "0", "-", "0", "page", "1"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, ResultLine(9));
    EXPECT_EQ(Clipboard(), "earlier clipboard text");
  }

  // An output file that cannot be written is an unexpected failure: exit
  // status 1, a description, no result line.
  ASSERT_EQ(::mkdir((work_ + "/sub/taken.txt").c_str(), 0755), 0);
  // A folder in the output file's place makes the write fail, which gives status 1 and no result
  // line instead of code 9.
  const RunResult unwritable = Run({"blank3.pdf", "1", "0", "1", "sub/taken.txt"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.out, "");
  EXPECT_NE(unwritable.err, "");

  // Without an output channel nothing is written and no result line comes.
  const auto before = Snapshot();
  // An empty option, with no channel at all, ends with status 0, no result line and no change to
  // the folder tree.
  const RunResult none = Run({"blank3.pdf", "", "0", "1"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(Snapshot(), before);
}

// Fixes the exact title layout of empty pages per form. In the lines form each page gets its title
// and then blank lines. Asking for page 5 of three gives the whole document. A single page drops "
// / 3" in the lines form but keeps it in records. Positions prefix every entry with five-digit
// page and count fields.
TEST_F(Folio, EmptyPagesKeepTheirTitlesInEveryForm) {
  const struct {
    const char* name;
    V args;
    std::u16string text;
  } cases[] = {
      {"Lines", V{"blank3.pdf", "1", "0", "1", "sub/out.txt", "0", "page"},
       u"\r\npage 1 / 3\r\n\r\n\r\n \r\n\r\npage 2 / 3\r\n\r\n\r\n \r\n"
       u"\r\npage 3 / 3\r\n\r\n\r\n \r\n"},
      // Page 5 of three pages: the whole document.
      {"PageBeyondTheCount", V{"blank3.pdf", "1", "0", "1", "sub/out.txt", "0", "page", "0", "5"},
       u"\r\npage 1 / 3\r\n\r\n\r\n \r\n\r\npage 2 / 3\r\n\r\n\r\n \r\n"
       u"\r\npage 3 / 3\r\n\r\n\r\n \r\n"},
      {"SinglePageWithoutCount",
       V{"blank3.pdf", "1", "0", "1", "sub/out.txt", "0", "page", "0", "2"},
       u"\r\npage 2\r\n\r\n\r\n \r\n"},
      {"Records", V{"blank3.pdf", "1", "0", "0", "sub/out.txt", "0", "page", "0", "2"},
       u"\r\npage 2 / 3\r\n \r\n"},
      {"Positions", V{"blank3.pdf", "1", "0", "0", "sub/out.txt", "0", "Seite", "1"},
       u"00001;00003\r\n00001;00003; Seite 1 / 3\r\n00001;00003 \r\n"
       u"00002;00003\r\n00002;00003; Seite 2 / 3\r\n00002;00003 \r\n"
       u"00003;00003\r\n00003;00003; Seite 3 / 3\r\n00003;00003 \r\n"},
      {"TrimmedRecords", V{"blank3.pdf", "1", "0", "1", "sub/out.txt", "1", "page", "0", "3"},
       u"page 3 / 3 \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, ResultLine(9));
    // On a mismatch, the narrowed text of the actual file is printed.
    EXPECT_EQ(Out(), OutputFile(c.text)) << Narrow(FileText(Out()));
  }
}

// The hashed text is the file size, one "0" per page and the page count. A 600-byte file, for
// example, would give "6000003". The MD5 of its UTF-16LE bytes is then expected as the only text,
// with code 1.
TEST_F(Folio, ChangeHashOfATextlessDocument) {
  // Size, a length of 0 per page, the page count; every shaping parameter
  // is overridden by the hash.
  const std::string expected = Md5Hex(std::to_string(Size("blank3.pdf")) + "000" + "3");
  const RunResult toFile =
      Run({"blank3.pdf", "1", "1", "0", "sub/out.txt", "1", "page", "1", "2", "1", "1", "5", "1"});
  EXPECT_EQ(toFile.status, 1);
  EXPECT_EQ(toFile.out, ResultLine(1));
  // The 32 ASCII hex digits widen one to one into the u16string.
  EXPECT_EQ(Out(), OutputFile(std::u16string(expected.begin(), expected.end())));
  const RunResult toClipboard = Run({"blank3.pdf", "2", "1"});
  EXPECT_EQ(toClipboard.status, 1);
  EXPECT_EQ(Clipboard(), expected);
}

// Titles repeat the stated count, but output stops after the three existing pages, with code 9.
TEST_F(Folio, LyingPageCountStopsAtTheLastPageThatExists) {
  // Three pages under a /Count of two billion: three titles, then the end.
  Put("lying.pdf", PagesPDF({"", "", ""}, "", false, 0, 2000000000));
  const RunResult r = Run({"lying.pdf", "1", "0", "0", "sub/out.txt", "0", "page"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(Out(), OutputFile(u"\r\npage 1 / 2000000000\r\n \r\n\r\npage 2 / 2000000000\r\n \r\n"
                              u"\r\npage 3 / 2000000000\r\n \r\n"));
  const RunResult hash = Run({"lying.pdf", "2", "1"});
  EXPECT_EQ(hash.status, 1);
  // The hash takes three zeros, one per existing page, but the stated count of two billion.
  EXPECT_EQ(Clipboard(), Md5Hex(std::to_string(Size("lying.pdf")) + "000" + "2000000000"));
}

// ---- Extracted text: these need the content interpreter.

TEST_F(Folio, LinesOfEveryPageExactFileBytes) {
  // The middle page has no /Contents, so it shows only its title and blank lines.
  Put("three.pdf", PagesPDF({Show(72, 696, "one"), "", Show(72, 696, "three")}));
  const RunResult r = Run({"three.pdf", "1", "0", "1", "sub/out.txt", "0", "page"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, ResultLine(1));
  // The baseline 696 is 96 below the top edge, the 12-point text's box top
  // about 85: grid row 11 (nine empty lines first), column 15.
  std::u16string pad;
  // Nine empty lines and 15 blanks place "one" and "three" at grid row 11, column 15.
  for (int row = 0; row < 9; ++row) pad += u"\r\n";
  pad += std::u16string(15, u' ');
  EXPECT_EQ(Out(), OutputFile(u"\r\npage 1 / 3\r\n\r\n" + pad +
                              u"one\r\n\r\n \r\n"
                              u"\r\npage 2 / 3\r\n\r\n\r\n \r\n"
                              u"\r\npage 3 / 3\r\n\r\n" +
                              pad + u"three\r\n\r\n \r\n"))
      << Narrow(FileText(Out()));
}

TEST_F(Folio, RecordFormShapingBlanksTrimmingAndTheTextField) {
  // Three lines at baselines 700, 600 and 500. The third keeps two blanks on each side to show how
  // the shaping parameters act at the edges.
  Put("shape.pdf", PagesPDF({Show(72, 700, "a     b") + Show(72, 600, "say,\\\"hi\\\"") +
                             Show(72, 500, "  abc  ")}));
  const struct {
    const char* name;
    V args;
    std::vector<std::u16string> lines;  // entries expected in the output, in order
  } cases[] = {
      {"Records",
       V{"shape.pdf", "1", "0", "0", "sub/out.txt"},
       {u"a     b ", u"say,\\\"hi\\\" ", u"  abc   "}},
      {"BlanksCollapsed",
       V{"shape.pdf", "1", "0", "0", "sub/out.txt", "0", "-", "0", "0", "0", "1"},
       {u"a b ", u"say,\\\"hi\\\" ", u" abc  "}},
      {"Trimmed",
       V{"shape.pdf", "1", "0", "0", "sub/out.txt", "1"},
       {u"a     b ", u"say,\\\"hi\\\" ", u"abc "}},
  };
  // Every entry ends in one blank and CR LF. Blank collapsing turns "  abc  " into " abc  ", and
  // trimming gives "abc ", the blank added after trimming.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    std::u16string expected;
    for (const auto& line : c.lines) expected += line + u"\r\n";
    EXPECT_EQ(FileText(Out()), expected) << Narrow(FileText(Out()));
  }
}

// Entry fields are page;count;distance from the top;x, then a quote and the text. "top" at
// baseline 700 gives 792 - 700 + 2.484 = 94.484, shown as 00094, so it sorts before "Hello" at
// 100.484, although it was drawn second.
TEST_F(Folio, PositionEntriesSortedAndIdenticalWordsAtOnePlaceOnce) {
  // "Hello" twice at one place; its box's first corner lies at x 72.75 and,
  // with Helvetica's descent of 2.484 below the baseline 694, 100.484 below
  // the top edge.
  Put("pos.pdf",
      PagesPDF({Show(72.75, 694, "Hello") + Show(300, 700, "top") + Show(72.75, 694, "Hello"),
                Show(100, 700, "second")}));
  // Parameter 13 is tried at both values; in both, the two identical "Hello" shows must give a
  // single entry.
  for (const char* wlist : {"0", "1"}) {
    SCOPED_TRACE(wlist);
    const RunResult r =
        Run({"pos.pdf", "1", "0", "0", "sub/out.txt", "0", "-", "1", "0", "0", "0", "0", wlist});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(FileText(Out()),
              u"00001;00002;00094;00300\"top \r\n"
              u"00001;00002;00100;00072\"Hello \r\n"
              u"00002;00002;00094;00100\"second \r\n")
        << Narrow(FileText(Out()));
  }
}

TEST_F(Folio, TimeLimitStopsALongDocument) {
  std::string content;
  // 600 shows in 40 columns 14 points apart and 15 rows 40 points apart, so x runs from 10 to 556
  // and y from 20 to 580. The one stream is shared by 20000 pages.
  for (int i = 0; i < 600; ++i) content += Show(10 + (i % 40) * 14, 20 + (i / 40) * 40, "word");
  Put("long.pdf", PagesPDF({content}, "", true, 20000));
  for (const V& args :
       {V{"long.pdf", "1", "0", "1", "sub/out.txt", "0", "page", "0", "0", "0", "0", "1"},
        V{"long.pdf", "1", "0", "0", "sub/out.txt", "0", "page", "0", "0", "0", "0", "1"}}) {
    SCOPED_TRACE(args[3] == "1" ? "lines" : "records");
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    const std::string text = Narrow(FileText(Out()));
    // Titled pages from the first on, in order, and far fewer than all.
    std::size_t pages = 0;
    // Counts consecutive titles from page 1, so a gap ends the count.
    while (text.find("page " + std::to_string(pages + 1) + " / 20000\r\n") != std::string::npos)
      ++pages;
    EXPECT_GE(pages, 1u);
    EXPECT_LT(pages, 20000u);
    // The title two past the last counted one must be absent. Together with the count this shows
    // that output stopped early and in page order.
    EXPECT_EQ(text.find("page " + std::to_string(pages + 2) + " / 20000"), std::string::npos);
  }
}

// Each file is expected to open with an empty user password, or none, and give the same clipboard
// text, whether the pages sit in an object stream or not.
TEST_F(Folio, EncryptedWithEmptyUserPasswordAndPagesFromAnObjectStream) {
  for (const char* name : {"rc4-40.pdf", "rc4-128.pdf", "aes-128.pdf", "aes-256-r6.pdf",
                           "aes-128-objstm.pdf", "plain-objstm.pdf", "plain.pdf"}) {
    SCOPED_TRACE(name);
    Put("doc.pdf", ReadFile(std::string(GLEANER_TEST_DATA_DIR) + "/encryption/" + name));
    const RunResult r = Run({"doc.pdf", "2", "0", "0"});
    EXPECT_EQ(r.status, 1);
    // The clipboard holds the records form: the text, one trailing blank and CR LF.
    EXPECT_EQ(Clipboard(), "Hello encrypted world \r\n");
  }
}

}  // namespace
