// gleaner-batch: runs gleaner's page count or text extraction over many
// files on every core, one results row (JSON Lines) per file.
#include <getopt.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/GleanerText.h"
#include "cli/batch/BatchRunner.h"

namespace {

constexpr const char* kVersion = "gleaner-batch 1.0";
constexpr int kExitUsage = 2;
// Highest value --page accepts; 0 is the low end of its range, and the help text gives 0 as all
// pages.
constexpr std::int64_t kMaxPage = 99999;
// Upper bound in seconds for --time-limit, matching the 0 to 1800 range the help text promises.
constexpr std::int64_t kMaxTimeLimit = 1800;
constexpr std::int64_t kMaxWorkers = 1024;
// Lower bound for --max-memory; the upper bound is 1 << 30 MB, given inline where the option is
// parsed.
constexpr std::int64_t kMinMemoryMB = 16;
// Counted in characters by GleanerCharCount after trimming, so a multi-byte character counts once.
constexpr std::size_t kMinTitleLength = 2;

constexpr const char* kHelp = R"(Usage: gleaner-batch [OPTIONS] [--] [PATH...]
Counts the pages of, or extracts the text of, every PDF file given: files,
folders (walked for names ending in .pdf, any letter case) and list files.
One JSON object per file (JSON Lines) goes to standard output or --results.

The job (the same for every file):
  -c, --count             the page count (the default)
  -t, --text              the text, written below --out as gleaner FILE 1 writes it
  -o, --out DIR           the folder for the text files: each input's path
                          relative to the folder it was found under, plus .txt
      --utf8              text files in UTF-8 without byte-order mark, LF line ends
      --records           one entry per text record (gleaner's fast = 0)
      --words             one entry per word (with --records or --positions)
      --positions         records with page, row and column
      --trim              trim every entry
      --title TEXT        a title above each page
      --page N            only page N (0: all pages)
      --collapse-blanks   runs of blanks shrink to one
      --time-limit S      stop a document's page loop after S seconds (0 to 1800)
      --hash              write the change hash instead of the text

Inputs:
  -f, --from LIST         read paths from LIST, one per line ("-": standard input)
  -0, --null              paths in LIST end with NUL instead of a line end
      --shard K/N         only paths whose FNV-1a 64-bit hash modulo N is K (0 <= K < N)

Workers and limits:
  -j, --jobs N            N worker processes (default: the number of processors)
      --timeout S         seconds a file may take (default 120)
      --max-memory MB     memory a file may take (default 2048)

Results:
  -r, --results FILE      append the rows to FILE, synced regularly
      --resume            skip files FILE already has a row for (same path,
                          size and modification time)
      --progress          show a progress line on standard error
      --no-progress       never show it (default: when standard error is a terminal)
  -h, --help              show this help and exit
  -V, --version           show the version and exit

Exit status: 0 when every file ended with a documented outcome, 1 when a
file crashed, timed out, ran out of memory or failed unexpectedly, 2 for a
usage error.
)";

// Long-only options get codes from 256 up, so they cannot collide with any single-character code
// getopt_long returns for a short option.
enum : int {
  kOptRecords = 256,
  kOptHash,
  kOptTrim,
  kOptTitle,
  kOptPositions,
  kOptPage,
  kOptCollapse,
  kOptTimeLimit,
  kOptWords,
  kOptUtf8,
  kOptTimeout,
  kOptMaxMemory,
  kOptResume,
  kOptShard,
  kOptProgress,
  kOptNoProgress,
};

// Thrown by Whole and Parse; main prints it with a pointer to --help and exits with kExitUsage,
// while a worker exits with kBatchExitStart.
struct EUsage {
  std::string Text;
};

// Accepts a value only if strtoll consumed all of the text, did not overflow and the result lies
// in [low, high]: "12x" fails on *end, "" fails on end == text, and "99999999999999999999" fails
// on ERANGE.
std::int64_t Whole(const char* text, const char* option, std::int64_t low, std::int64_t high) {
  char* end = nullptr;
  // strtoll sets errno only on failure, so it must be cleared first or an earlier error would
  // reject a valid number.
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
    throw EUsage{std::string(option) + " needs a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high) + ", not \"" + text + "\""};
  return value;
}

// With worker true, an empty path list is allowed; otherwise at least one path or --from is
// required.
TBatchOptions Parse(int argc, char** argv, bool worker = false) {
  static const option kLong[] = {
      {"count", no_argument, nullptr, 'c'},
      {"text", no_argument, nullptr, 't'},
      {"out", required_argument, nullptr, 'o'},
      {"utf8", no_argument, nullptr, kOptUtf8},
      {"records", no_argument, nullptr, kOptRecords},
      {"words", no_argument, nullptr, kOptWords},
      {"positions", no_argument, nullptr, kOptPositions},
      {"trim", no_argument, nullptr, kOptTrim},
      {"title", required_argument, nullptr, kOptTitle},
      {"page", required_argument, nullptr, kOptPage},
      {"collapse-blanks", no_argument, nullptr, kOptCollapse},
      {"time-limit", required_argument, nullptr, kOptTimeLimit},
      {"hash", no_argument, nullptr, kOptHash},
      {"from", required_argument, nullptr, 'f'},
      {"null", no_argument, nullptr, '0'},
      {"shard", required_argument, nullptr, kOptShard},
      {"jobs", required_argument, nullptr, 'j'},
      {"timeout", required_argument, nullptr, kOptTimeout},
      {"max-memory", required_argument, nullptr, kOptMaxMemory},
      {"results", required_argument, nullptr, 'r'},
      {"resume", no_argument, nullptr, kOptResume},
      {"progress", no_argument, nullptr, kOptProgress},
      {"no-progress", no_argument, nullptr, kOptNoProgress},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  TBatchOptions o;
  TBatchJob& job = o.Job;
  // These flags record which options appeared so the cross-option rules after the loop hold
  // whatever order the options came in.
  bool count = false, shaping = false, outGiven = false;
  // opterr = 0 silences getopt_long's own messages; the leading ':' in the option string makes a
  // missing value return ':' instead of '?', so the two failures get distinct messages.
  opterr = 0;
  int c = 0;
  while ((c = getopt_long(argc, argv, ":cto:f:0j:r:hV", kLong, nullptr)) != -1) {
    switch (c) {
      case 'c': count = true; break;
      case 't': job.Text = true; break;
      case 'o': job.OutDir = optarg; outGiven = true; break;
      case kOptUtf8: job.Utf8 = shaping = true; break;
      case kOptRecords: job.fast = 0; shaping = true; break;
      case kOptWords: job.wlist = 1; shaping = true; break;
      case kOptPositions: job.pos = 1; shaping = true; break;
      case kOptTrim: job.lspaces = 1; shaping = true; break;
      case kOptTitle:
        job.Title = optarg;
        shaping = true;
        // The length test runs on the trimmed title: "  a " trims to "a", one character, and is
        // rejected, while "-" passes untouched.
        if (job.Title != "-" && GleanerCharCount(GleanerTrim(job.Title)) < kMinTitleLength)
          throw EUsage{"--title needs at least 2 characters, or \"-\" for none"};
        break;
      case kOptPage: job.page = static_cast<int>(Whole(optarg, "--page", 0, kMaxPage)); shaping = true; break;
      case kOptCollapse: job.blank = 1; shaping = true; break;
      case kOptTimeLimit:
        job.ende = static_cast<int>(Whole(optarg, "--time-limit", 0, kMaxTimeLimit));
        shaping = true;
        break;
      case kOptHash: job.hw = 1; shaping = true; break;
      case 'f': o.FromList = optarg; break;
      case '0': o.NulSeparated = true; break;
      case kOptShard: {
        const std::string spec = optarg;
        // K/N is split at the first '/'; N is parsed first so that K's upper bound can be N - 1.
        // With "3/4", N is 4 and K may be 0 to 3, so "4/4" fails, and "/4" fails because K's text
        // is empty.
        const std::size_t slash = spec.find('/');
        if (slash == std::string::npos) throw EUsage{"--shard needs K/N, not \"" + spec + "\""};
        o.ShardN = static_cast<std::uint64_t>(
            Whole(spec.substr(slash + 1).c_str(), "--shard N", 1, INT64_MAX));
        o.ShardK = static_cast<std::uint64_t>(Whole(spec.substr(0, slash).c_str(), "--shard K", 0,
                                                    static_cast<std::int64_t>(o.ShardN) - 1));
        break;
      }
      case 'j': o.Workers = static_cast<int>(Whole(optarg, "--jobs", 1, kMaxWorkers)); break;
      case kOptTimeout:
        // 7 * 24 * 3600 = 604800 seconds, one week, is the longest per-file timeout.
        o.TimeoutSeconds = static_cast<int>(Whole(optarg, "--timeout", 1, 7 * 24 * 3600));
        break;
      case kOptMaxMemory:
        o.MaxMemoryMB = Whole(optarg, "--max-memory", kMinMemoryMB, std::int64_t{1} << 30);
        break;
      case 'r': o.Results = optarg; break;
      case kOptResume: o.Resume = true; break;
      // Both set the same field, so whichever of --progress and --no-progress comes last wins.
      case kOptProgress: o.Progress = 1; break;
      case kOptNoProgress: o.Progress = 0; break;
      case 'h':
        std::fputs(kHelp, stdout);
        std::exit(0);
      case 'V':
        std::puts(kVersion);
        std::exit(0);
      case ':':
        throw EUsage{std::string("option ") + argv[optind - 1] + " needs a value"};
      default:
        throw EUsage{std::string("unknown option ") + argv[optind - 1]};
    }
  }
  // getopt_long has moved the options before the paths.
  o.Arguments.assign(argv + 1, argv + optind);
  for (int i = optind; i < argc; ++i) o.Paths.emplace_back(argv[i]);
  // The checks run after the whole loop so they see every option: for example --trim without
  // --text fails here no matter where --text would have stood.
  if (count && job.Text) throw EUsage{"--count and --text exclude each other"};
  if (shaping && !job.Text) throw EUsage{"the text options need --text"};
  if (job.Text && !outGiven) throw EUsage{"--text needs --out DIR"};
  if (!job.Text && outGiven) throw EUsage{"--out needs --text"};
  // outGiven is set even for --out "", so an empty folder name has to be caught separately.
  if (job.Text && job.OutDir.empty()) throw EUsage{"--out needs a folder name"};
  if (o.Resume && o.Results.empty()) throw EUsage{"--resume needs --results FILE"};
  if (o.NulSeparated && o.FromList.empty()) throw EUsage{"--null needs --from LIST"};
  // Paths may all come from --from, so only the absence of both paths and a list is an error.
  if (o.Paths.empty() && o.FromList.empty() && !worker) throw EUsage{"no files given"};
#ifdef GLEANER_BATCH_TEST_HOOKS
  // Test builds: GLEANER_BATCH_FAULTS="name=fault,..." makes the worker
  // that takes the file of that name show the fault.
  if (const char* faults = std::getenv("GLEANER_BATCH_FAULTS")) {
    // The list is split at commas; each item splits at its first '=', so "a.pdf=crash,b" gives the
    // one pair (a.pdf, crash), and "b", having no '=', is skipped.
    std::string list = faults;
    std::size_t at = 0;
    while (at < list.size()) {
      std::size_t end = list.find(',', at);
      if (end == std::string::npos) end = list.size();
      const std::string item = list.substr(at, end - at);
      const std::size_t equals = item.find('=');
      if (equals != std::string::npos)
        o.Faults.emplace_back(item.substr(0, equals), item.substr(equals + 1));
      // Steps past the comma; after the last item, end equals the size, so at passes it and the
      // loop ends.
      at = end + 1;
    }
  }
#endif
  return o;
}

// A worker: its parent's options arrive first on the job pipe.
[[noreturn]] void Worker(const char* program) {
  // A worker ends with its parent. Should the parent have ended before
  // this, the worker finds its job pipe closed once it has read what the
  // parent sent, and ends there.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::optional<std::vector<std::string>> arguments = BatchWorkerArguments();
  if (!arguments) std::exit(0);
  // The program name goes first because getopt_long starts scanning at argv[1], so the received
  // options parse exactly as the parent's did.
  std::vector<std::string> store = {program};
  store.insert(store.end(), arguments->begin(), arguments->end());
  std::vector<char*> argv;
  // argv points into the strings of store, which is not changed afterwards, so the pointers stay
  // valid for the whole Parse call.
  for (std::string& argument : store) argv.push_back(argument.data());
  // A null entry after the last argument, as argv[argc] is by convention.
  argv.push_back(nullptr);
  try {
    BatchWorker(Parse(static_cast<int>(store.size()), argv.data(), true));
  } catch (const EUsage& e) {
    std::fprintf(stderr, "gleaner-batch worker: %s\n", e.Text.c_str());
    // A worker's bad options end it with the batch's start-failure status rather than the usage
    // status.
    std::exit(kBatchExitStart);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument equal to kBatchWorkerArgument turns this process into a worker; Worker
  // never returns here.
  if (argc == 2 && std::strcmp(argv[1], kBatchWorkerArgument) == 0) Worker(argv[0]);
  TBatchOptions options;
  try {
    // Parsing sits in its own try so that only usage errors map to kExitUsage.
    options = Parse(argc, argv);
  } catch (const EUsage& e) {
    std::fprintf(stderr, "gleaner-batch: %s (see --help)\n", e.Text.c_str());
    return kExitUsage;
  }
  try {
    // BatchRun's result is the exit status; any std::exception escaping it becomes status 1 with
    // its message on standard error.
    return BatchRun(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gleaner-batch: %s\n", e.what());
    return 1;
  }
}
