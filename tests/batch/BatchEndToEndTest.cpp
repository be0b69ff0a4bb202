// Runs the gleaner-batch program beside gleaner: the same codes and bytes
// for every file and form, workers that crash, hang or run out of memory in
// the middle of a batch, a resume after the whole batch was killed, shards,
// the GNU parallel recipe of the README, and usage errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/GleanerText.h"
#include "cli/batch/BatchJson.h"

namespace {

using TRow = std::map<std::string, TBatchJsonValue>;

struct Ran {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<TRow> Rows(const std::string& text) {
  std::vector<TRow> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (auto row = BatchParseJsonRow(line)) rows.push_back(std::move(*row));
  return rows;
}

std::string Field(const TRow& row, const std::string& key) {
  const auto found = row.find(key);
  return found == row.end() ? "<absent>" : found->second.Text;
}

// The paths of the rows, each with how often it occurs.
std::map<std::string, int> PathCounts(const std::vector<TRow>& rows) {
  std::map<std::string, int> counts;
  for (const TRow& row : rows) ++counts[Field(row, "path")];
  return counts;
}

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/gleaner-batch-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    ASSERT_EQ(::mkdir((root_ + "/in").c_str(), 0755), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  static std::string Sample() { return ReadFile(std::string(GLEANER_SOURCE_DIR) + "/samples/sample.pdf"); }

  // Every PDF of the test data, the sample, and a file that is no PDF.
  void PutTestData() {
    const std::string data = std::string(GLEANER_TEST_DATA_DIR) + "/encryption/";
    for (const char* name : {"aes-128-cleartext-metadata.pdf", "aes-128-objstm.pdf",
                             "aes-128-user-password.pdf", "aes-128.pdf", "aes-256-r5.pdf",
                             "aes-256-r6-both-empty.pdf", "aes-256-r6-no-id.pdf",
                             "aes-256-r6-user-password.pdf", "aes-256-r6.pdf", "plain-objstm.pdf",
                             "plain.pdf", "rc4-128-v4.pdf", "rc4-128.pdf",
                             "rc4-40-user-password.pdf", "rc4-40.pdf"})
      WriteFile(root_ + "/in/" + name, ReadFile(data + name));
    ASSERT_EQ(::mkdir((root_ + "/in/sub").c_str(), 0755), 0);
    WriteFile(root_ + "/in/sub/Sample.PDF", Sample());
    WriteFile(root_ + "/in/not.pdf", "This is a text file, not a PDF document.\n");
  }

  // `count` copies of the sample, in/f00.pdf ...
  void PutCopies(int count) {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/in/f%02d.pdf", i);
      WriteFile(root_ + name, Sample());
    }
  }

  static char** Environment(const std::vector<std::string>& extra, std::vector<std::string>& store) {
    static std::vector<char*> pointers;
    store.clear();
    for (char** e = environ; *e; ++e) store.emplace_back(*e);
    for (const std::string& e : extra) store.push_back(e);
    pointers.clear();
    for (std::string& e : store) pointers.push_back(e.data());
    pointers.push_back(nullptr);
    return pointers.data();
  }

  // Starts `exe` in the scratch folder; standard input from `input`.
  pid_t Start(const std::string& exe, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}, const std::string& input = "") {
    WriteFile(root_ + "/.stdin", input);
    std::vector<std::string> store;
    char** envp = Environment(env, store);
    std::vector<std::string> argStore = {exe};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open((root_ + "/.stdin").c_str(), O_RDONLY);
      const int out = ::open((root_ + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open((root_ + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || ::chdir(root_.c_str()) != 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (fileSizeLimit_ > 0) {
        // Writes beyond the limit fail with EFBIG instead of raising SIGXFSZ
        // (an ignored signal stays ignored across exec and fork).
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileSizeLimit_, fileSizeLimit_};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::execve(exe.c_str(), argv.data(), envp);
      ::_exit(127);
    }
    return pid;
  }

  Ran Wait(pid_t pid) {
    Ran r;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid)
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(root_ + "/.stdout");
    r.err = ReadFile(root_ + "/.stderr");
    return r;
  }

  Ran Run(const std::string& exe, const std::vector<std::string>& args,
          const std::vector<std::string>& env = {}, const std::string& input = "") {
    return Wait(Start(exe, args, env, input));
  }

  Ran RunBatch(std::vector<std::string> args) {
    args.insert(args.begin(), "--no-progress");
    return Run(GLEANER_BATCH_EXE, args);
  }

  std::string root_;
  rlim_t fileSizeLimit_ = 0;  // for the processes started, 0: none
};

// A one-page PDF showing `lines` lines of text in Helvetica.
std::string TextPDF(int lines) {
  std::string content;
  for (int i = 0; i < lines; ++i)
    content += "BT /F1 6 Tf 20 " + std::to_string(780 - 7 * i) +
               " Td (Line " + std::to_string(i) + " of a long page of text that fills the width of it) Tj ET\n";
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t at = pdf.size();
  return pdf + xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) +
         "\n%%EOF\n";
}

// The text of a UTF-16LE output file: the byte-order mark and the final
// CR LF dropped.
std::u16string OutputFileTextOf(const std::string& bytes) {
  std::u16string text;
  for (std::size_t i = 2; i + 5 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}

// The code of gleaner's result line, or "none".
std::string ResultCode(const std::string& out) {
  std::istringstream in(out);
  std::string runtime, error, code;
  return in >> runtime >> error >> code ? code : "none";
}

struct Form {
  const char* name;
  std::vector<std::string> batch;    // gleaner-batch's options
  std::vector<std::string> gleaner;  // gleaner's parameters after the file ("T" the target)
};

TEST_F(Batch, SameCodesAndBytesAsGleanerForEveryFileAndForm) {
  PutTestData();
  const std::vector<Form> forms = {
      {"count", {}, {}},
      {"lines", {"--text"}, {"1", "0", "1", "T"}},
      {"lines-titled", {"--text", "--title", "page", "--collapse-blanks"},
       {"1", "0", "1", "T", "0", "page", "0", "0", "0", "1"}},
      {"one-page", {"--text", "--page", "2"}, {"1", "0", "1", "T", "0", "-", "0", "2"}},
      {"records", {"--text", "--records"}, {"1", "0", "0", "T"}},
      {"words-trimmed", {"--text", "--records", "--words", "--trim", "--time-limit", "60"},
       {"1", "0", "0", "T", "1", "-", "0", "0", "0", "0", "60", "1"}},
      {"positions", {"--text", "--positions", "--title", "Seite"},
       {"1", "0", "0", "T", "0", "Seite", "1"}},
      {"hash", {"--text", "--hash"}, {"1", "1", "1", "T"}},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const std::string out = std::string("out-") + form.name;
    std::vector<std::string> args = form.batch;
    if (!form.gleaner.empty()) args.insert(args.end(), {"--out", out});
    args.insert(args.end(), {"-j", "2", "in"});
    const Ran batch = RunBatch(args);
    EXPECT_EQ(batch.status, 0) << batch.err;
    const std::vector<TRow> rows = Rows(batch.out);
    ASSERT_EQ(rows.size(), 17u) << batch.out;
    std::set<std::string> outputs;
    for (const TRow& row : rows) {
      const std::string path = Field(row, "path");
      SCOPED_TRACE(path);
      std::vector<std::string> params = {path};
      for (const std::string& p : form.gleaner) params.push_back(p == "T" ? "./target.txt" : p);
      ::unlink((root_ + "/target.txt").c_str());
      const Ran gleaner = Run(GLEANER_EXE, params);
      EXPECT_EQ(Field(row, "code"), ResultCode(gleaner.out));
      const bool written = Exists(root_ + "/target.txt");
      const std::string mirrored = out + "/" + path.substr(3) + ".txt";
      EXPECT_EQ(Field(row, "output"), written ? mirrored : "null");
      if (!written) continue;
      const std::string bytes = ReadFile(root_ + "/target.txt");
      EXPECT_EQ(ReadFile(root_ + "/" + mirrored), bytes);
      EXPECT_EQ(Field(row, "bytes"), std::to_string(bytes.size()));
      if (form.batch.back() == "--hash") {
        EXPECT_EQ(Field(row, "hash"), GleanerUtf16ToUtf8(OutputFileTextOf(bytes)));
      }
      outputs.insert(mirrored);
    }
    // Every readable document was written (the sample and the 12 without
    // a user password); nothing else is in the output folder, no temporary
    // file left behind.
    EXPECT_EQ(outputs.size(), form.gleaner.empty() ? 0u : 13u);
    const Ran listing = Run("/usr/bin/find", {out, "-type", "f"});
    std::set<std::string> found;
    std::istringstream in(listing.out);
    for (std::string line; std::getline(in, line);) found.insert(line);
    EXPECT_EQ(found, outputs);
  }
}

TEST_F(Batch, Utf8OutputIsGleanersTextInUtf8WithLineFeeds) {
  // A non-ASCII title shows that the text is re-encoded, not copied.
  WriteFile(root_ + "/in/doc.pdf", Sample());
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"1", "0", "1", "./target.txt", "0", "Seite \xC3\xBC"},
        std::vector<std::string>{"1", "0", "0", "./target.txt", "1", "-", "1"}}) {
    std::vector<std::string> args = {"--text", "--utf8", "--out", "out"};
    if (form[2] == "0") {
      args.insert(args.end(), {"--records", "--trim", "--positions"});
    } else {
      args.insert(args.end(), {"--title", form[5]});
    }
    args.push_back("in");
    const Ran batch = RunBatch(args);
    ASSERT_EQ(batch.status, 0) << batch.err;
    std::vector<std::string> params = {"in/doc.pdf"};
    params.insert(params.end(), form.begin(), form.end());
    ASSERT_EQ(ResultCode(Run(GLEANER_EXE, params).out), "1");
    std::string want = GleanerUtf16ToUtf8(OutputFileTextOf(ReadFile(root_ + "/target.txt")) + u"\r\n");
    for (std::size_t at; (at = want.find("\r\n")) != std::string::npos;) want.erase(at, 1);
    const std::string got = ReadFile(root_ + "/out/doc.pdf.txt");
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.find('\r'), std::string::npos);
    EXPECT_NE(got.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(Field(Rows(batch.out).at(0), "bytes"), std::to_string(got.size()));
  }
}

TEST_F(Batch, WorkersThatCrashHangOrOutgrowTheirMemoryEachGiveTheirFileAnOutcome) {
  PutCopies(8);
  // big.pdf runs normally after a large peak: its worker is replaced after
  // it, and no file goes to the worker on its way out.
  for (const char* name : {"big.pdf", "crash.pdf", "hang.pdf", "kill.pdf", "mem.pdf"})
    WriteFile(root_ + "/in/" + name, Sample());
  const Ran batch = Run(GLEANER_BATCH_FAULTS_EXE,
                        {"--no-progress", "-j", "2", "--timeout", "10", "--max-memory", "256", "in"},
                        {"GLEANER_BATCH_FAULTS=big.pdf=big,crash.pdf=segv,hang.pdf=hang,kill.pdf=kill,mem.pdf=memory"});
  EXPECT_EQ(batch.status, 1) << batch.err;
  const std::vector<TRow> rows = Rows(batch.out);
  ASSERT_EQ(rows.size(), 13u) << batch.out;
  struct Want {
    const char* outcome;
    const char* signal;
  };
  const std::map<std::string, Want> faults = {{"in/crash.pdf", {"crash", "SIGSEGV"}},
                                              {"in/hang.pdf", {"timeout", "<absent>"}},
                                              {"in/kill.pdf", {"crash", "SIGKILL"}},
                                              {"in/mem.pdf", {"memory", "<absent>"}}};
  for (const TRow& row : rows) {
    const std::string path = Field(row, "path");
    SCOPED_TRACE(path);
    const auto fault = faults.find(path);
    if (fault == faults.end()) {
      EXPECT_EQ(Field(row, "outcome"), "count");
      EXPECT_EQ(Field(row, "pages"), "3");
    } else {
      EXPECT_EQ(Field(row, "outcome"), fault->second.outcome);
      EXPECT_EQ(Field(row, "signal"), fault->second.signal);
      EXPECT_EQ(Field(row, "code"), "null");
      EXPECT_NE(Field(row, "message"), "<absent>");
    }
  }
  EXPECT_EQ(PathCounts(rows).size(), 13u);
  for (const char* line : {"count                      9", "crash                      2",
                           "memory                     1", "timeout                    1"})
    EXPECT_NE(batch.err.find(line), std::string::npos) << line << "\n" << batch.err;
}

TEST_F(Batch, AWorkerGivesBackTheHeapAFileLeftBeforeTheNextFilePeaks) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
  if (::access("/proc/self/clear_refs", W_OK) != 0) GTEST_SKIP() << "no peak reset here";
  // The middle file of three leaves freed heap behind; the next file peaks
  // as the first did.
  struct Case {
    const char* fault;
    long extraKB;  // at least this much above the first file's peak
  };
  for (const Case& c : {
           // 16 MB under a block that stays: its worker is replaced.
           Case{"heap", 12 * 1024},
           // 2 MB at the heap's top, below the limit that replaces a worker:
           // the worker gives it back.
           Case{"top", 1536},
       }) {
    SCOPED_TRACE(c.fault);
    for (const char* name : {"a.pdf", "fault.pdf", "z.pdf"}) WriteFile(root_ + "/in/" + name, Sample());
    const Ran batch = Run(GLEANER_BATCH_FAULTS_EXE, {"--no-progress", "-j", "1", "in"},
                          {std::string("GLEANER_BATCH_FAULTS=fault.pdf=") + c.fault});
    ASSERT_EQ(batch.status, 0) << batch.err;
    const std::vector<TRow> rows = Rows(batch.out);
    ASSERT_EQ(rows.size(), 3u) << batch.out;
    ASSERT_EQ(Field(rows[1], "path"), "in/fault.pdf");
    const long before = std::stol(Field(rows[0], "peak_kb"));
    EXPECT_GT(std::stol(Field(rows[1], "peak_kb")), before + c.extraKB) << batch.out;
    EXPECT_LT(std::stol(Field(rows[2], "peak_kb")), before + 1024) << batch.out;
  }
}

TEST_F(Batch, AWorkerHoldsNoneOfTheParentsListOfFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
  if (::access("/proc/self/clear_refs", W_OK) != 0) GTEST_SKIP() << "no peak reset here";
  // The parent holds every path of the list, here some 12 MB of them; a
  // worker started as a copy of the parent held (and counted in its peak
  // and in its memory limit) all of it, for an archive of a million files
  // gigabytes.
  WriteFile(root_ + "/in/sample.pdf", Sample());
  const std::string folder = "missing/" + std::string(200, 'a') + "/" + std::string(200, 'b') +
                             "/" + std::string(200, 'c') + "/";
  std::string list;
  for (int i = 0; i < 10000; ++i) list += folder + std::to_string(i) + ".pdf\n";
  list += "in/sample.pdf\n";
  WriteFile(root_ + "/list", list);
  const Ran alone = RunBatch({"-j", "1", "in/sample.pdf"});
  const Ran listed = RunBatch({"-j", "2", "--from", "list"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::vector<TRow> rows = Rows(listed.out);
  ASSERT_EQ(rows.size(), 10001u);
  const long single = std::stol(Field(Rows(alone.out).at(0), "peak_kb"));
  // Rows come as the files complete: the sample's is among the last.
  int samples = 0;
  for (const TRow& row : rows) {
    EXPECT_LT(std::stol(Field(row, "peak_kb")), single + 4 * 1024) << Field(row, "path");
    if (Field(row, "path") == "in/sample.pdf") {
      ++samples;
      EXPECT_EQ(Field(row, "outcome"), "count");
    } else {
      EXPECT_EQ(Field(row, "outcome"), "no-file");
    }
  }
  EXPECT_EQ(samples, 1);
}

TEST_F(Batch, ResumeAfterTheWholeBatchWasKilledLosesNothingAndDoublesNothing) {
  PutCopies(30);
  const std::string results = root_ + "/results.jsonl";
  // One worker hangs on f10 while the other finishes the rest; then the
  // whole batch is killed.
  const pid_t pid = Start(GLEANER_BATCH_FAULTS_EXE,
                          {"--no-progress", "-j", "2", "--timeout", "600", "--results", results, "in"},
                          {"GLEANER_BATCH_FAULTS=f10.pdf=hang"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (Rows(ReadFile(results)).size() < 29 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Rows(ReadFile(results)).size(), 29u);
  const std::string id = std::to_string(pid);
  const std::string childrenFile = "/proc/" + id + "/task/" + id + "/children";
  std::istringstream children(ReadFile(childrenFile));
  const std::vector<pid_t> workers{std::istream_iterator<pid_t>(children),
                                   std::istream_iterator<pid_t>()};
  // (A kernel without the list of a process's children shows none.)
  if (::access(childrenFile.c_str(), R_OK) == 0) {
    EXPECT_FALSE(workers.empty());
  }
  ::kill(pid, SIGKILL);
  EXPECT_EQ(Wait(pid).status, 128 + SIGKILL);
  // Its workers end with it, the one stuck on f10 too (gone, or a zombie
  // where nothing reaps orphans).
  for (const pid_t worker : workers) {
    const auto running = [&] {
      const std::string stat = ReadFile("/proc/" + std::to_string(worker) + "/stat");
      const std::size_t paren = stat.rfind(')');
      return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] != 'Z';
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running()) << "worker " << worker;
  }
  // A row cut short by a kill, as a crash of the machine may leave one.
  std::ofstream(results, std::ios::app) << "{\"path\":\"in/f1";

  const Ran resumed = RunBatch({"--results", results, "--resume", "-j", "2", "in"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("1 files in"), std::string::npos) << resumed.err;
  EXPECT_NE(resumed.err.find("29 already done"), std::string::npos) << resumed.err;
  std::vector<TRow> rows = Rows(ReadFile(results));
  ASSERT_EQ(rows.size(), 30u);
  for (const auto& [path, count] : PathCounts(rows)) EXPECT_EQ(count, 1) << path;
  EXPECT_EQ(Field(rows.back(), "path"), "in/f10.pdf");
  EXPECT_EQ(Field(rows.back(), "outcome"), "count");

  // A file that changed runs again; the others stay done.
  WriteFile(root_ + "/in/f03.pdf", Sample() + "\n");
  const Ran again = RunBatch({"--results", results, "--resume", "in"});
  EXPECT_EQ(again.status, 0) << again.err;
  rows = Rows(ReadFile(results));
  ASSERT_EQ(rows.size(), 31u);
  EXPECT_EQ(Field(rows.back(), "path"), "in/f03.pdf");
}

TEST_F(Batch, ResumeMakesAgainTheTextsThatWereLostSince) {
  PutCopies(6);
  const std::string results = root_ + "/results.jsonl";
  const Ran first = RunBatch({"--text", "--out", "out", "--results", results, "in"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string whole = ReadFile(root_ + "/out/f02.pdf.txt");
  ASSERT_FALSE(whole.empty());
  // One text deleted, one cut short as a power cut before the flush may
  // leave it; the others are whole.
  ASSERT_EQ(::unlink((root_ + "/out/f02.pdf.txt").c_str()), 0);
  ASSERT_EQ(::truncate((root_ + "/out/f04.pdf.txt").c_str(), 0), 0);

  const Ran resumed = RunBatch({"--text", "--out", "out", "--results", results, "--resume", "-j", "1", "in"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("4 already done"), std::string::npos) << resumed.err;
  const std::vector<TRow> rows = Rows(ReadFile(results));
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(Field(rows[6], "path"), "in/f02.pdf");
  EXPECT_EQ(Field(rows[7], "path"), "in/f04.pdf");
  EXPECT_EQ(ReadFile(root_ + "/out/f02.pdf.txt"), whole);
  EXPECT_EQ(ReadFile(root_ + "/out/f04.pdf.txt"), whole);
}

TEST_F(Batch, AFullDiskLeavesNoHalfWrittenTextUnderTheFinalName) {
  WriteFile(root_ + "/in/big.pdf", TextPDF(100));
  WriteFile(root_ + "/in/small.pdf", Sample());
  // Files of this process tree end at 12 KB: the big text (about 14 KB in
  // UTF-16) cannot be written whole, the small text and the rows can.
  fileSizeLimit_ = 12 * 1024;
  const Ran batch = RunBatch({"--text", "--out", "out", "-j", "1", "in"});
  fileSizeLimit_ = 0;
  EXPECT_EQ(batch.status, 1) << batch.err;
  const std::vector<TRow> rows = Rows(batch.out);
  ASSERT_EQ(rows.size(), 2u) << batch.out;
  EXPECT_EQ(Field(rows[0], "path"), "in/big.pdf");
  EXPECT_EQ(Field(rows[0], "outcome"), "error");
  EXPECT_EQ(Field(rows[0], "output"), "null");
  EXPECT_NE(Field(rows[0], "message").find("File too large"), std::string::npos)
      << Field(rows[0], "message");
  EXPECT_EQ(Field(rows[1], "outcome"), "written");
  const Ran listing = Run("/usr/bin/find", {"out", "-type", "f"});
  EXPECT_EQ(listing.out, "out/small.pdf.txt\n");
  // Without the limit the same file is written whole.
  const Ran again = RunBatch({"--text", "--out", "out", "in/big.pdf"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_GT(ReadFile(root_ + "/out/in/big.pdf.txt").size(), 12u * 1024);
}

TEST_F(Batch, ShardsTogetherAreTheWholeBatchEachFileOnce) {
  PutCopies(24);
  const Ran whole = RunBatch({"-j", "2", "in"});
  ASSERT_EQ(whole.status, 0);
  const std::map<std::string, int> all = PathCounts(Rows(whole.out));
  ASSERT_EQ(all.size(), 24u);
  std::map<std::string, int> united;
  for (int k = 0; k < 3; ++k) {
    const Ran shard = RunBatch({"--shard", std::to_string(k) + "/3", "in"});
    ASSERT_EQ(shard.status, 0);
    const auto rows = Rows(shard.out);
    EXPECT_FALSE(rows.empty());
    for (const TRow& row : rows) {
      EXPECT_EQ(BatchPathHash(Field(row, "path")) % 3, static_cast<std::uint64_t>(k));
      ++united[Field(row, "path")];
    }
  }
  EXPECT_EQ(united, all);
}

TEST_F(Batch, ManyMachinesRecipeThroughGnuParallel) {
  if (std::system("command -v parallel > /dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel missing";
  PutCopies(20);
  PutTestData();
  // Two "hosts" that run the command here: parallel calls its ssh command
  // as `ssh HOST -- COMMAND...`. Its worker on the far side runs the job
  // with $SHELL, which sshd always sets from the login shell; the stand-in
  // sets it too, since the test may run with no SHELL at all (CI does).
  WriteFile(root_ + "/ssh", "#!/bin/sh\nhost=\nwhile [ $# -gt 0 ] && [ \"$1\" != -- ]; do host=$1; shift; done\n"
                            "shift\necho \"$host\" >> \"$(dirname \"$0\")/hosts.log\"\n"
                            "SHELL=/bin/sh; export SHELL\nexec sh -c \"$*\"\n");
  ::chmod((root_ + "/ssh").c_str(), 0755);
  ASSERT_EQ(::mkdir((root_ + "/results").c_str(), 0755), 0);
  const std::string recipe =
      "parallel --will-cite --ssh " + root_ + "/ssh -S 1/host1,1/host2 " + GLEANER_BATCH_EXE +
      " --no-progress --shard {}/4 --results " + root_ + "/results/part{}.jsonl " + root_ +
      "/in ::: 0 1 2 3 && cat " + root_ + "/results/part*.jsonl > " + root_ + "/all.jsonl";
  const Ran recipeRun = Run("/bin/sh", {"-c", recipe});
  ASSERT_EQ(recipeRun.status, 0) << recipeRun.err;
  const Ran one = RunBatch({root_ + "/in"});
  ASSERT_EQ(one.status, 0);
  std::map<std::string, std::string> spread, single;
  for (const TRow& row : Rows(ReadFile(root_ + "/all.jsonl")))
    EXPECT_TRUE(spread.emplace(Field(row, "path"), Field(row, "code")).second) << Field(row, "path");
  for (const TRow& row : Rows(one.out)) single.emplace(Field(row, "path"), Field(row, "code"));
  EXPECT_EQ(spread.size(), 37u);
  EXPECT_EQ(spread, single);
  const std::string hosts = ReadFile(root_ + "/hosts.log");
  EXPECT_NE(hosts.find("host1"), std::string::npos) << hosts;
  EXPECT_NE(hosts.find("host2"), std::string::npos) << hosts;
}

TEST_F(Batch, InputsFromListsFoldersAndFilesEachGiveOneRowInOrder) {
  WriteFile(root_ + "/in/a.pdf", Sample());
  WriteFile(root_ + "/in/odd\nname \xFF.PDF", Sample());
  ASSERT_EQ(::mkdir((root_ + "/empty").c_str(), 0755), 0);
  WriteFile(root_ + "/blocker", "a file where a folder should be");
  const std::string list = std::string("in/odd\nname \xFF.PDF") + '\0' + "gone.pdf" + '\0';
  const Ran batch = Run(GLEANER_BATCH_EXE, {"--no-progress", "-j", "1", "-0", "--from", "-",
                                            "--text", "--out", "blocker/out", "empty", "in/a.pdf"},
                        {}, list);
  EXPECT_EQ(batch.status, 0) << batch.err;
  const std::vector<TRow> rows = Rows(batch.out);
  ASSERT_EQ(rows.size(), 4u) << batch.out;
  struct Want {
    std::string path, outcome, code;
  };
  const std::vector<Want> want = {{"empty", "no-pdfs", "null"},
                                  {"in/a.pdf", "no-target-folder", "9005"},
                                  {"in/odd\nname \xFF.PDF", "no-target-folder", "9005"},
                                  {"gone.pdf", "no-file", "9001"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(Field(rows[i], "path"), want[i].path);
    EXPECT_EQ(Field(rows[i], "outcome"), want[i].outcome);
    EXPECT_EQ(Field(rows[i], "code"), want[i].code);
  }
  EXPECT_NE(Field(rows[1], "message").find("cannot create blocker/out"), std::string::npos);
  // The raw line holds the escaped byte, never the byte itself.
  EXPECT_NE(batch.out.find(R"("path":"in/odd\nname \udcff.PDF")"), std::string::npos);
}

TEST_F(Batch, UsageErrorsExitWithTwoAndHelpAndVersionWithZero) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"--bogus", "in"},
      {"--text", "in"},
      {"--out", "o", "in"},
      {"--records", "in"},
      {"--text", "--out", "o", "--title", "x", "in"},
      {"--text", "--out", "o", "--page", "100000", "in"},
      {"--text", "--out", "o", "--time-limit", "1801", "in"},
      {"--resume", "in"},
      {"--shard", "3/3", "in"},
      {"--shard", "1", "in"},
      {"-j", "0", "in"},
      {"-j", "2x", "in"},
      {"--timeout", "in"},
      {"--count", "--text", "--out", "o", "in"},
  };
  for (const auto& args : wrong) {
    const Ran r = Run(GLEANER_BATCH_EXE, args);
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    EXPECT_EQ(r.status, 2) << joined;
    EXPECT_EQ(r.out, "") << joined;
    EXPECT_EQ(r.err.rfind("gleaner-batch: ", 0), 0u) << joined << r.err;
  }
  const Ran help = Run(GLEANER_BATCH_EXE, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: gleaner-batch", 0), 0u);
  const Ran version = Run(GLEANER_BATCH_EXE, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("gleaner-batch ", 0), 0u);
}

TEST_F(Batch, AWorkerStartedByHandWithForeignBytesOnItsJobPipeEndsAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit the address-space limit";
#endif
  // The worker's entry reads its options from descriptor 3. Whatever
  // another program left there (here a count of two billion options, then
  // a path of 4 GB) ends it without its allocating either.
  WriteFile(root_ + "/many", std::string("\xff\xff\xff\x7f", 4));
  WriteFile(root_ + "/long", std::string("\x01\x00\x00\x00\xff\xff\xff\xff", 8));
  for (const char* file : {"many", "long"}) {
    const Ran r = Run("/bin/sh", {"-c", std::string("ulimit -v 1048576; exec \"$0\" --batch-worker 3<") + file,
                                  GLEANER_BATCH_EXE});
    EXPECT_EQ(r.status, 0) << file << r.err;
    EXPECT_EQ(r.out, "") << file;
  }
}

}  // namespace
