#include "cli/batch/BatchRunner.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "cli/batch/BatchInputs.h"
#include "cli/batch/BatchJson.h"
#include "CorvidPDFLibrary1211.h"

#if defined(__SANITIZE_ADDRESS__)
#define GLEANER_BATCH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLEANER_BATCH_ASAN 1
#endif
#endif

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kTickMilliseconds = 100;           // watchdog and progress period
constexpr std::int64_t kSyncEveryRows = 256;     // results file: fdatasync after so many rows
constexpr std::int64_t kSyncEveryMs = 1000;      // ... or after so much time
constexpr std::int64_t kBytesPerMB = 1024 * 1024;
// A worker reads its jobs from this descriptor and writes its replies to
// the next.
constexpr int kWorkerJobFd = 3;
constexpr int kWorkerReplyFd = 4;
// What a worker accepts on its job pipe: a descriptor 3 that some other
// program left open (`gleaner-batch --batch-worker` run by hand) must not
// make it allocate without bound.
constexpr std::uint32_t kMaxMessageString = 1 << 20;  // a path or an argument
constexpr std::uint32_t kMaxWorkerArguments = 1 << 16;
// A worker whose peak passed its size when it started by this on a file
// ends after it and is replaced (its size at the start: a sanitizer's
// shadow memory alone is more than this). What a file leaves behind weighs
// on the next: the freed heap stays with the worker, spread over as much
// memory as the file took, and a later file that would take 11 MB in a
// fresh process took 39 MB there. Past 4 MB (about one file in nine) a new
// worker starts: over the corpus that brought a file's peak 3 MB nearer a
// gleaner process of its own (median) than a limit of 32 MB did, for about
// 5 % more time. A limit of 3 MB came 0.45 MB nearer still, but started a
// new worker for two files in five, and two workers that start and end
// processes at once slow each other down: -j 2 took 30 % longer, 1.5x -j 1.
// One of 2 MB started one for nearly every file. Giving the heap back
// instead (malloc_trim) cost more and left the heap's live blocks spread
// over it. The freed heap a worker keeps between files is no more than
// gleaner's own keeps free at its top. The sanitizer's allocator keeps
// what is freed anyway, and would start a worker for every file.
#ifdef GLEANER_BATCH_ASAN
constexpr std::int64_t kRecycleAfterPeakKB = 32 * 1024;
#else
constexpr std::int64_t kRecycleAfterPeakKB = 4 * 1024;
#endif
// Flags of a worker's reply.
constexpr std::uint32_t kReplyFailure = 1;   // the outcome counts as a failure
constexpr std::uint32_t kReplyRetiring = 2;  // the worker ends after this reply
// The allocator settings of gleaner (cli/main.cpp): blocks under 1 MB from
// the heap, up to 4 MB kept free at its top.
constexpr int kHeapBlockThreshold = 1 << 20;
constexpr int kHeapKeptTop = 4 << 20;

struct TTask {
  TBatchInput Input;
  std::string SizeJson = "null";   // size in bytes when listed, as JSON
  std::string MtimeJson = "null";  // modification time in whole seconds, as JSON
};

// What a row says beyond the path, size and modification time.
struct TRowFields {
  std::optional<int> Code;
  std::string Outcome;
  std::optional<int> Pages;
  std::optional<bool> Text;
  std::optional<std::string> Output;
  std::optional<std::string> Hash;
  std::optional<std::int64_t> Bytes;
  std::int64_t Ms = 0;
  std::optional<std::int64_t> PeakKB;
  std::optional<std::size_t> Warnings;
  std::vector<std::string> WarningLines;
  std::string Signal;
  std::string Message;
};

template <typename T>
std::string Number(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "null";
}

std::string FieldsJson(const TRowFields& f) {
  std::string out = "\"code\":" + Number(f.Code) + ",\"outcome\":" + BatchJsonString(f.Outcome);
  out += ",\"pages\":" + Number(f.Pages);
  out += ",\"text\":";
  out += f.Text ? (*f.Text ? "true" : "false") : "null";
  out += ",\"output\":" + (f.Output ? BatchJsonString(*f.Output) : std::string("null"));
  if (f.Hash) out += ",\"hash\":" + BatchJsonString(*f.Hash);
  out += ",\"bytes\":" + Number(f.Bytes);
  out += ",\"ms\":" + std::to_string(f.Ms);
  out += ",\"peak_kb\":" + Number(f.PeakKB);
  out += ",\"warnings\":" + Number(f.Warnings);
  if (!f.WarningLines.empty()) {
    out += ",\"warning_lines\":[";
    for (std::size_t i = 0; i < f.WarningLines.size(); ++i)
      out += (i ? "," : "") + BatchJsonString(f.WarningLines[i]);
    out += "]";
  }
  if (!f.Signal.empty()) out += ",\"signal\":" + BatchJsonString(f.Signal);
  if (!f.Message.empty()) out += ",\"message\":" + BatchJsonString(f.Message);
  return out;
}

std::string RowJson(const TTask& task, const std::string& fields) {
  return "{\"path\":" + BatchJsonString(task.Input.Path) + ",\"size\":" + task.SizeJson +
         ",\"mtime\":" + task.MtimeJson + "," + fields + "}\n";
}

bool IsFailureOutcome(const std::string& outcome) {
  return outcome == "timeout" || outcome == "crash" || outcome == "memory" ||
         outcome == "error" || outcome == "failed";
}

// Writes all of `bytes`; false when a write fails (errno tells why).
bool WriteFully(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void WriteAll(int fd, const std::string& bytes) {
  if (!WriteFully(fd, bytes))
    throw std::runtime_error(std::string("cannot write results: ") + std::strerror(errno));
}

// Reads exactly `size` bytes; false at the end of the input.
bool ReadExactly(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadAllFrom(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("cannot read the list: ") + std::strerror(errno));
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// A small file of /proc, read with plain system calls: a worker that read
// it through a stream would set up the stream library's locale for it, a
// few hundred kilobytes that gleaner never touches.
std::string ProcText(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The whole numbers at the start of `text`, as many as `count`.
std::vector<std::int64_t> Numbers(const char* text, std::size_t count) {
  std::vector<std::int64_t> numbers;
  char* end = nullptr;
  while (numbers.size() < count) {
    const long long value = std::strtoll(text, &end, 10);
    if (end == text) break;
    numbers.push_back(value);
    text = end;
  }
  return numbers;
}

std::optional<std::int64_t> StatusKB(const char* field) {
  const std::string status = ProcText("/proc/self/status");
  const std::string key = std::string("\n") + field;
  const std::size_t at = status.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::vector<std::int64_t> value = Numbers(status.c_str() + at + key.size(), 1);
  if (value.empty()) return std::nullopt;
  return value[0];
}

std::optional<std::int64_t> ResidentBytes(pid_t pid) {
  const std::vector<std::int64_t> pages =
      Numbers(ProcText("/proc/" + std::to_string(pid) + "/statm").c_str(), 2);
  if (pages.size() < 2) return std::nullopt;
  return pages[1] * ::sysconf(_SC_PAGESIZE);
}

std::string SignalName(int signal) {
  if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(signal);
}

// ---------------------------------------------------------------------------
// The worker process.

void AppendU32(std::string& out, std::uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

[[noreturn]] void OutOfMemory() { ::_exit(kBatchExitMemory); }

void ShowFault(const std::string& fault, std::int64_t maxMemoryMB) {
  if (fault == "segv") {
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
  } else if (fault == "kill") {
    ::raise(SIGKILL);
  } else if (fault == "hang") {
    for (;;) ::pause();
  } else if (fault == "big") {
    // A peak past kRecycleAfterPeakKB, given back before the file runs.
    std::vector<char> block(static_cast<std::size_t>(2 * kRecycleAfterPeakKB * 1024), 1);
    (void)!::write(-1, block.data(), block.size());  // keeps the block from being optimised away
  } else if (fault == "top") {
    // 2 MB of heap in small blocks, all freed: under the limit that
    // replaces a worker, and kept by the allocator at the heap's top.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 32; ++i) {
      blocks.emplace_back(new char[64 * 1024]);
      std::memset(blocks.back().get(), i, 64 * 1024);
    }
  } else if (fault == "heap") {
    // Heap memory in small blocks, freed below a block that stays (as a
    // cache the engine keeps): only a new worker gives it back.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i <= 256; ++i) {
      blocks.emplace_back(new char[64 * 1024]);
      std::memset(blocks.back().get(), i, 64 * 1024);
    }
    static std::vector<std::unique_ptr<char[]>> kept;
    kept.push_back(std::move(blocks.back()));
  } else if (fault == "memory") {
    // Touched memory, without end: the limit stops it.
    std::vector<char*> blocks;
    for (std::int64_t i = 0; i < 4 * maxMemoryMB; ++i) {
      char* block = new char[kBytesPerMB];
      std::memset(block, static_cast<int>(i), kBytesPerMB);
      blocks.push_back(block);
    }
    for (;;) ::pause();
  }
}

// A length-prefixed string of a message.
void AppendString(std::string& out, const std::string& text) {
  AppendU32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

// Reads a string written by AppendString; false at the end of the input.
bool ReadString(int fd, std::string& text) {
  std::uint32_t length = 0;
  if (!ReadExactly(fd, &length, sizeof length) || length > kMaxMessageString) return false;
  text.resize(length);
  return length == 0 || ReadExactly(fd, text.data(), length);
}

// The worker's first message: the options of the parent's command line.
std::string ArgumentsMessage(const std::vector<std::string>& arguments) {
  std::string message;
  AppendU32(message, static_cast<std::uint32_t>(arguments.size()));
  for (const std::string& argument : arguments) AppendString(message, argument);
  return message;
}

std::optional<std::vector<std::string>> ReadArguments(int fd) {
  std::uint32_t count = 0;
  if (!ReadExactly(fd, &count, sizeof count) || count > kMaxWorkerArguments) return std::nullopt;
  std::vector<std::string> arguments(count);
  for (std::string& argument : arguments)
    if (!ReadString(fd, argument)) return std::nullopt;
  return arguments;
}

[[noreturn]] void WorkerMain(int jobFd, int replyFd, const TBatchOptions& options) {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, kHeapBlockThreshold);
  mallopt(M_TRIM_THRESHOLD, kHeapKeptTop);
#endif
#ifndef GLEANER_BATCH_ASAN
  // The address space the worker has now, plus the limit per file (a
  // sanitizer's shadow memory would not fit; the parent's check of the
  // resident size stays).
  std::int64_t base = StatusKB("VmSize:").value_or(0) * 1024;
  const rlimit limit{static_cast<rlim_t>(base + options.MaxMemoryMB * kBytesPerMB),
                     static_cast<rlim_t>(base + options.MaxMemoryMB * kBytesPerMB)};
  ::setrlimit(RLIMIT_AS, &limit);
#endif
  std::set_new_handler(OutOfMemory);
  const std::int64_t startKB = StatusKB("VmRSS:").value_or(0);
  const bool peakResets = [] {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
  }();

  // Each job: the file's number in the parent's list, its path and its
  // name below the output folder.
  std::uint32_t index = 0;
  std::string path, mirrored;
  while (ReadExactly(jobFd, &index, sizeof index) && ReadString(jobFd, path) &&
         ReadString(jobFd, mirrored)) {
    if (peakResets) {
      const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        (void)!::write(fd, "5", 1);
        ::close(fd);
      }
    }
    for (const auto& [name, fault] : options.Faults) {
      const std::size_t slash = path.rfind('/');
      if (path.substr(slash == std::string::npos ? 0 : slash + 1) == name)
        ShowFault(fault, options.MaxMemoryMB);
    }
    const std::string output =
        options.Job.Text ? options.Job.OutDir + "/" + mirrored + ".txt" : "";
    const TClock::time_point start = TClock::now();
    TBatchFileResult result;
    try {
      result = BatchRunFile(options.Job, path, output);
    } catch (const std::bad_alloc&) {
      OutOfMemory();
    }
    TRowFields f;
    f.Ms = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
    f.Code = result.Code;
    f.Pages = result.Pages;
    f.Message = result.Message;
    bool failure = false;
    if (result.Code) {
      f.Outcome = BatchOutcomeName(*result.Code, options.Job.Text);
      failure = BatchCodeIsFailure(*result.Code, options.Job.Text);
    } else {
      f.Outcome = "error";
      failure = true;
    }
    if (options.Job.Text && result.Code && (*result.Code == 1 || *result.Code == 9))
      f.Text = *result.Code == 1;
    if (result.Written) {
      f.Output = output;
      f.Bytes = result.OutputBytes;
    }
    if (!result.Hash.empty()) f.Hash = result.Hash;
    if (peakResets) {
      f.PeakKB = StatusKB("VmHWM:");
    } else {
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      f.PeakKB = usage.ru_maxrss;
    }
    f.Warnings = result.Warnings;
    f.WarningLines = result.WarningLines;
    const std::string fields = FieldsJson(f);
    std::string message;
    AppendU32(message, 0);
    AppendU32(message, index);
    AppendU32(message, static_cast<std::uint32_t>(result.Pages.value_or(0)));
    const bool retiring = f.PeakKB.value_or(0) > startKB + kRecycleAfterPeakKB;
    AppendU32(message, (failure ? kReplyFailure : 0) | (retiring ? kReplyRetiring : 0));
    AppendU32(message, static_cast<std::uint32_t>(f.Outcome.size()));
    message += f.Outcome;
    message += fields;
    const std::uint32_t length = static_cast<std::uint32_t>(message.size() - 4);
    std::memcpy(message.data(), &length, sizeof length);
    if (!WriteFully(replyFd, message)) ::_exit(0);  // the parent is gone
    if (retiring) ::_exit(0);
    // What the engine keeps for the whole process and that grows with each
    // document read goes with the document: a gleaner process holds only
    // its own document's.
    TKestrelPDF::ReleaseSharedTables();
#ifdef __GLIBC__
    // A page count takes little memory, and the freed heap a document
    // leaves (up to the 4 MB kept free at the heap's top, below the limit
    // that replaces a worker) was most of a count's peak: over the corpus
    // a count peaked 1.2 MB above a gleaner process of its own (median),
    // 0.45 MB once the heap is given back after each file, for about a
    // quarter of a millisecond a file. What remains is mostly the pages of
    // the program's code the worker has mapped (bench/batch_throughput.sh
    // --memory-every). Text runs reuse what they freed: a trim there took
    // 0.25 MB off the median for about 8 % more time.
    if (!options.Job.Text) ::malloc_trim(0);
#endif
  }
  ::_exit(0);
}

// ---------------------------------------------------------------------------
// The parent.

struct TWorker {
  pid_t Pid = -1;
  int JobFd = -1;    // parent writes task numbers
  int ReplyFd = -1;  // parent reads results
  std::optional<std::uint32_t> Task;  // the file in flight
  TClock::time_point Started;
  std::string Killed;  // "timeout" or "memory" when the parent ended it
  bool Retiring = false;  // takes no more files; its end is awaited
  std::string Buffer;
};

class TBatch {
 public:
  explicit TBatch(const TBatchOptions& options) : FOptions(options) {}

  int Run() {
    List();
    OpenResults();
    FStart = TClock::now();
    FShowProgress = FOptions.Progress == 1 || (FOptions.Progress == -1 && ::isatty(2));
    std::size_t workers = static_cast<std::size_t>(FOptions.Workers > 0
                                                       ? FOptions.Workers
                                                       : std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    // Listing notes are rows of their own, written first.
    for (std::uint32_t i = 0; i < FTasks.size(); ++i) {
      const TTask& task = FTasks[i];
      if (task.Input.Kind == TBatchInput::TKind::File) {
        FQueue.push_back(i);
        continue;
      }
      TRowFields f;
      f.Outcome = task.Input.Kind == TBatchInput::TKind::NoPDFs    ? "no-pdfs"
                  : task.Input.Kind == TBatchInput::TKind::Skipped ? "skipped"
                                                                   : "error";
      f.Message = task.Input.Message;
      Finish(task, f, 0, f.Outcome == "error");
    }
    workers = std::min(workers, FQueue.size());
    FWorkers.resize(workers);
    for (TWorker& worker : FWorkers) Start(worker);
    Loop();
    for (TWorker& worker : FWorkers) Stop(worker);
    Sync(true);
    if (FShowProgress) std::fputs("\r\033[K", stderr);
    Summary();
    return FFailures > 0 ? 1 : 0;
  }

 private:
  void List() {
    std::vector<std::string> paths = FOptions.Paths;
    if (!FOptions.FromList.empty()) {
      int fd = 0;
      if (FOptions.FromList != "-") {
        fd = ::open(FOptions.FromList.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
          throw std::runtime_error("cannot read " + FOptions.FromList + ": " + std::strerror(errno));
      }
      const std::string text = ReadAllFrom(fd);
      if (fd != 0) ::close(fd);
      for (std::string& path : BatchSplitList(text, FOptions.NulSeparated))
        paths.push_back(std::move(path));
    }
    std::set<std::string> done;
    if (FOptions.Resume) done = FinishedRows();
    for (TBatchInput& input : BatchListInputs(paths)) {
      if (FOptions.ShardN > 0 && !BatchInShard(input.Path, FOptions.ShardK, FOptions.ShardN))
        continue;
      TTask task;
      task.Input = std::move(input);
      struct stat st {};
      if (task.Input.Kind == TBatchInput::TKind::File && ::stat(task.Input.Path.c_str(), &st) == 0) {
        task.SizeJson = std::to_string(static_cast<std::int64_t>(st.st_size));
        task.MtimeJson = std::to_string(static_cast<std::int64_t>(st.st_mtim.tv_sec));
      }
      if (done.count(Key(task.Input.Path, task.SizeJson, task.MtimeJson))) {
        ++FResumed;
        continue;
      }
      FTasks.push_back(std::move(task));
    }
  }

  static std::string Key(const std::string& path, const std::string& size,
                         const std::string& mtime) {
    return path + '\0' + size + '\0' + mtime;
  }

  // Path, size and modification time of every complete row already in the
  // results file whose text file, when it names one, is still there whole:
  // a text lost since (deleted, or cut short by a power cut before it
  // reached the disk) is made again.
  std::set<std::string> FinishedRows() const {
    std::set<std::string> done;
    std::ifstream in(FOptions.Results, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const auto row = BatchParseJsonRow(line);
      if (!row) continue;
      const auto path = row->find("path");
      const auto size = row->find("size");
      const auto mtime = row->find("mtime");
      if (path == row->end() || size == row->end() || mtime == row->end() ||
          !path->second.IsString)
        continue;
      const auto output = row->find("output");
      const auto bytes = row->find("bytes");
      if (output != row->end() && output->second.IsString && bytes != row->end()) {
        struct stat st {};
        if (::stat(output->second.Text.c_str(), &st) != 0 ||
            std::to_string(static_cast<std::int64_t>(st.st_size)) != bytes->second.Text)
          continue;
      }
      done.insert(Key(path->second.Text, size->second.Text, mtime->second.Text));
    }
    return done;
  }

  void OpenResults() {
    if (FOptions.Results.empty()) {
      FResultsFd = 1;
      return;
    }
    FResultsFd = ::open(FOptions.Results.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (FResultsFd < 0)
      throw std::runtime_error("cannot open " + FOptions.Results + ": " + std::strerror(errno));
    // A row cut short by a kill is left as it is; the next row starts on a
    // line of its own.
    struct stat st {};
    char last = '\n';
    if (::fstat(FResultsFd, &st) == 0 && st.st_size > 0 &&
        ::pread(FResultsFd, &last, 1, st.st_size - 1) == 1 && last != '\n')
      WriteAll(FResultsFd, "\n");
  }

  // Starts `gleaner-batch --batch-worker` with the job pipe on descriptor 3
  // and the reply pipe on 4; -1 when it cannot. posix_spawn shares the
  // parent's memory until the program is replaced, where a fork copies its
  // page tables: for the list of a million files, tens of milliseconds of
  // the parent's time for every worker started, and a worker is started
  // after every file that took much memory.
  static pid_t Spawn(int jobEnd, int replyEnd) {
    // Moved above 4 first: a pipe end that already was 3 or 4 would be
    // duplicated onto itself and stay closed on exec.
    const int jobFd = ::fcntl(jobEnd, F_DUPFD_CLOEXEC, kWorkerReplyFd + 1);
    const int replyFd = ::fcntl(replyEnd, F_DUPFD_CLOEXEC, kWorkerReplyFd + 1);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (jobFd >= 0 && replyFd >= 0 && ::posix_spawn_file_actions_init(&actions) == 0) {
      if (::posix_spawnattr_init(&attributes) == 0) {
        // The parent ignores SIGPIPE, and an ignored signal stays ignored
        // across exec.
        sigset_t defaults;
        ::sigemptyset(&defaults);
        ::sigaddset(&defaults, SIGPIPE);
        const char* const arguments[] = {"gleaner-batch", kBatchWorkerArgument, nullptr};
        if (::posix_spawn_file_actions_adddup2(&actions, jobFd, kWorkerJobFd) != 0 ||
            ::posix_spawn_file_actions_adddup2(&actions, replyFd, kWorkerReplyFd) != 0 ||
            ::posix_spawnattr_setsigdefault(&attributes, &defaults) != 0 ||
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) != 0 ||
            ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes,
                          const_cast<char* const*>(arguments), environ) != 0)
          pid = -1;
        ::posix_spawnattr_destroy(&attributes);
      }
      ::posix_spawn_file_actions_destroy(&actions);
    }
    if (jobFd >= 0) ::close(jobFd);
    if (replyFd >= 0) ::close(replyFd);
    return pid;
  }

  void Start(TWorker& worker) {
    int job[2], reply[2];
    if (::pipe2(job, O_CLOEXEC) != 0 || ::pipe2(reply, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    const pid_t parent = ::getpid();
    std::fflush(nullptr);
    pid_t pid = Spawn(job[0], reply[1]);
    if (pid < 0) pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
    if (pid == 0) {
      // Where the worker could not be spawned (no /proc), a copy of the
      // parent works on, the list and all. A fresh program is better: a copy
      // holds (and counts in its resident size) the parent's list of every
      // file, hundreds of megabytes for an archive of a million.
      ::signal(SIGPIPE, SIG_DFL);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      // The parent's descriptors go, then the pipes move to their fixed
      // numbers (above them first, so that neither overwrites the other).
      const int jobFd = ::fcntl(job[0], F_DUPFD_CLOEXEC, kWorkerReplyFd + 1);
      const int replyFd = ::fcntl(reply[1], F_DUPFD_CLOEXEC, kWorkerReplyFd + 1);
      for (const TWorker& other : FWorkers) {
        if (other.JobFd >= 0) ::close(other.JobFd);
        if (other.ReplyFd >= 0) ::close(other.ReplyFd);
      }
      if (FResultsFd != 1) ::close(FResultsFd);
      if (FOutDirFd >= 0) ::close(FOutDirFd);
      ::close(job[1]);
      ::close(reply[0]);
      if (jobFd < 0 || replyFd < 0 || ::dup2(jobFd, kWorkerJobFd) < 0 ||
          ::dup2(replyFd, kWorkerReplyFd) < 0)
        ::_exit(kBatchExitStart);
      if (!ReadArguments(kWorkerJobFd)) ::_exit(0);
      WorkerMain(kWorkerJobFd, kWorkerReplyFd, FOptions);
    }
    ::close(job[0]);
    ::close(reply[1]);
    worker = TWorker{};
    worker.Pid = pid;
    worker.JobFd = job[1];
    worker.ReplyFd = reply[0];
    // A worker that cannot take them shows on its reply pipe.
    (void)WriteFully(worker.JobFd, ArgumentsMessage(FOptions.Arguments));
  }

  void Stop(TWorker& worker) {
    if (worker.Pid < 0) return;
    ::close(worker.JobFd);
    ::close(worker.ReplyFd);
    int status = 0;
    while (::waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    worker.JobFd = worker.ReplyFd = worker.Pid = -1;
  }

  void Dispatch(TWorker& worker) {
    if (worker.Pid < 0 || worker.Retiring || worker.Task || FNext >= FQueue.size()) return;
    const std::uint32_t index = FQueue[FNext++];
    worker.Task = index;
    worker.Started = TClock::now();
    worker.Killed.clear();
    std::string message;
    AppendU32(message, index);
    AppendString(message, FTasks[index].Input.Path);
    AppendString(message, FTasks[index].Input.Mirrored);
    // A worker that died idle shows on its reply pipe; the file is then
    // reported with its outcome.
    (void)WriteFully(worker.JobFd, message);
  }

  void Loop() {
    for (;;) {
      bool busy = false;
      for (TWorker& worker : FWorkers) {
        Dispatch(worker);
        busy = busy || worker.Task.has_value();
      }
      if (!busy && FNext >= FQueue.size()) return;
      std::vector<pollfd> fds;
      for (const TWorker& worker : FWorkers)
        fds.push_back({worker.Pid >= 0 ? worker.ReplyFd : -1, POLLIN, 0});
      const int ready = ::poll(fds.data(), fds.size(), kTickMilliseconds);
      if (ready < 0 && errno != EINTR)
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
      for (std::size_t i = 0; i < FWorkers.size(); ++i)
        if (ready > 0 && fds[i].revents != 0) Read(FWorkers[i]);
      Watch();
      Sync(false);
      Progress();
    }
  }

  void Read(TWorker& worker) {
    char buffer[65536];
    const ssize_t n = ::read(worker.ReplyFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      Died(worker);
      return;
    }
    worker.Buffer.append(buffer, static_cast<std::size_t>(n));
    for (;;) {
      std::uint32_t length = 0;
      if (worker.Buffer.size() < sizeof length) return;
      std::memcpy(&length, worker.Buffer.data(), sizeof length);
      if (worker.Buffer.size() < sizeof length + length) return;
      const std::string message = worker.Buffer.substr(sizeof length, length);
      worker.Buffer.erase(0, sizeof length + length);
      std::uint32_t header[4];
      std::memcpy(header, message.data(), sizeof header);
      const std::string outcome = message.substr(sizeof header, header[3]);
      const std::string fields = message.substr(sizeof header + header[3]);
      FPages += header[1];
      Count(outcome, (header[2] & kReplyFailure) != 0);
      if (header[2] & kReplyRetiring) worker.Retiring = true;
      Emit(FTasks.at(header[0]), fields);
      worker.Task.reset();
    }
  }

  // The worker's reply pipe ended: it exited or was killed.
  void Died(TWorker& worker) {
    int status = 0;
    rusage usage{};
    while (::wait4(worker.Pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    ::close(worker.JobFd);
    ::close(worker.ReplyFd);
    worker.JobFd = worker.ReplyFd = worker.Pid = -1;
    if (worker.Task) {
      const TTask& task = FTasks.at(*worker.Task);
      TRowFields f;
      f.Ms = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - worker.Started)
                 .count();
      f.PeakKB = usage.ru_maxrss;
      if (!worker.Killed.empty()) {
        f.Outcome = worker.Killed;
        f.Message = worker.Killed == "timeout"
                        ? "no result after " + std::to_string(FOptions.TimeoutSeconds) + " s"
                        : "more than " + std::to_string(FOptions.MaxMemoryMB) + " MB";
      } else if (WIFEXITED(status) && WEXITSTATUS(status) == kBatchExitMemory) {
        f.Outcome = "memory";
        f.Message = "more than " + std::to_string(FOptions.MaxMemoryMB) + " MB";
      } else if (WIFSIGNALED(status)) {
        f.Outcome = "crash";
        f.Signal = SignalName(WTERMSIG(status));
        f.Message = "worker ended by " + f.Signal;
      } else {
        f.Outcome = "crash";
        f.Message = "worker exited with status " + std::to_string(WEXITSTATUS(status));
      }
      Finish(task, f, 0, true);
      worker.Task.reset();
    }
    // The batch goes on with a new worker while files are left.
    if (FNext < FQueue.size()) Start(worker);
  }

  void Watch() {
    const TClock::time_point now = TClock::now();
    for (TWorker& worker : FWorkers) {
      if (worker.Pid < 0 || !worker.Task || !worker.Killed.empty()) continue;
      if (now - worker.Started > std::chrono::seconds(FOptions.TimeoutSeconds)) {
        worker.Killed = "timeout";
      } else if (const auto resident = ResidentBytes(worker.Pid);
                 resident && *resident > FOptions.MaxMemoryMB * kBytesPerMB) {
        worker.Killed = "memory";
      }
      if (!worker.Killed.empty()) ::kill(worker.Pid, SIGKILL);
    }
  }

  void Count(const std::string& outcome, bool failure) {
    ++FDone;
    ++FOutcomes[outcome];
    if (failure) ++FFailures;
  }

  void Finish(const TTask& task, const TRowFields& f, std::uint64_t pages, bool failure) {
    FPages += pages;
    Count(f.Outcome, failure || IsFailureOutcome(f.Outcome));
    Emit(task, FieldsJson(f));
  }

  void Emit(const TTask& task, const std::string& fields) {
    WriteAll(FResultsFd, RowJson(task, fields));
    ++FUnsynced;
    Sync(false);
    Progress();
  }

  // Workers write their text files without flushing each one; the output
  // folder's file system is flushed as a whole before the rows that name
  // those files are, so a row that survives a power cut names a file that
  // does too. At the end of the run everything is flushed, results on
  // standard output or not.
  void Sync(bool now) {
    if (FUnsynced == 0 || (FResultsFd == 1 && !now)) return;
    const TClock::time_point t = TClock::now();
    if (now || FUnsynced >= kSyncEveryRows || t - FSynced > std::chrono::milliseconds(kSyncEveryMs)) {
      SyncOutputs();
      if (FResultsFd != 1) ::fdatasync(FResultsFd);
      FUnsynced = 0;
      FSynced = t;
    }
  }

  void SyncOutputs() {
    if (!FOptions.Job.Text) return;
    if (FOutDirFd < 0) {
      FOutDirFd = ::open(FOptions.Job.OutDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (FOutDirFd < 0) return;  // not made: no file was written there
    }
    ::syncfs(FOutDirFd);
  }

  double Seconds() const {
    return std::chrono::duration<double>(TClock::now() - FStart).count();
  }

  void Progress() {
    if (!FShowProgress) return;
    const TClock::time_point now = TClock::now();
    if (now - FShown < std::chrono::milliseconds(kTickMilliseconds)) return;
    FShown = now;
    const double seconds = Seconds();
    const double rate = seconds > 0 ? FDone / seconds : 0;
    const std::size_t left = FTasks.size() - FDone;
    char eta[32] = "?";
    if (rate > 0) {
      const auto s = static_cast<long long>(left / rate);
      std::snprintf(eta, sizeof eta, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    }
    std::fprintf(stderr, "\r\033[K%zu/%zu files, %" PRIu64 " pages, %.1f files/s, ETA %s, %zu failed",
                 FDone, FTasks.size(), FPages, rate, eta, FFailures);
    std::fflush(stderr);
  }

  void Summary() const {
    const double seconds = Seconds();
    std::fprintf(stderr, "gleaner-batch: %zu files in %.1f s (%.1f files/s, %.1f pages/s)",
                 FDone, seconds, seconds > 0 ? FDone / seconds : 0.0,
                 seconds > 0 ? static_cast<double>(FPages) / seconds : 0.0);
    if (FResumed > 0) std::fprintf(stderr, ", %zu already done", FResumed);
    std::fputs("\n", stderr);
    for (const auto& [outcome, count] : FOutcomes)
      std::fprintf(stderr, "  %-26s %zu\n", outcome.c_str(), count);
  }

  const TBatchOptions& FOptions;
  std::vector<TTask> FTasks;
  std::vector<std::uint32_t> FQueue;  // the tasks that are files, in order
  std::size_t FNext = 0;
  std::vector<TWorker> FWorkers;
  int FResultsFd = 1;
  int FOutDirFd = -1;
  std::int64_t FUnsynced = 0;
  TClock::time_point FSynced, FStart, FShown;
  bool FShowProgress = false;
  std::size_t FDone = 0, FFailures = 0, FResumed = 0;
  std::uint64_t FPages = 0;
  std::map<std::string, std::size_t> FOutcomes;
};

}  // namespace

std::optional<std::vector<std::string>> BatchWorkerArguments() {
  return ReadArguments(kWorkerJobFd);
}

void BatchWorker(const TBatchOptions& options) {
  WorkerMain(kWorkerJobFd, kWorkerReplyFd, options);
}

int BatchRun(const TBatchOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  return TBatch(options).Run();
}
