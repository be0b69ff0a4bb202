// gleaner-batch's parent and workers: the parent lists the files, starts
// the workers (fresh processes of this program), hands each idle worker the next file over a pipe, watches
// the time and memory of each file, writes one results row per file as it
// completes, and replaces a worker that dies. A worker runs file after file
// in its own process, so a file that crashes or hangs takes only its own
// worker down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch/BatchFile.h"

// A worker that finds its memory limit reached exits with this status.
inline constexpr int kBatchExitMemory = 99;
// ... and one that could not be set up, with this.
inline constexpr int kBatchExitStart = 98;
// The parent starts each worker as `gleaner-batch --batch-worker`: a fresh
// program that reads the parent's options, then its jobs, from a pipe.
inline constexpr const char* kBatchWorkerArgument = "--batch-worker";

struct TBatchOptions {
  TBatchJob Job;
  int Workers = 0;                // 0: one per online processor
  int TimeoutSeconds = 120;       // per file
  std::int64_t MaxMemoryMB = 2048;  // per file, of the worker
  std::string Results;            // empty: standard output
  bool Resume = false;
  std::uint64_t ShardK = 0;
  std::uint64_t ShardN = 0;       // 0: no shard
  int Progress = -1;              // -1: when standard error is a terminal
  std::vector<std::string> Paths; // command-line paths
  std::string FromList;           // a list file, "-" for standard input; empty: none
  bool NulSeparated = false;
  // Test builds only: a file name and the fault its worker then shows
  // ("segv", "kill", "hang", "memory", or "big": a large peak before an
  // ordinary run, which ends the worker after the file).
  std::vector<std::pair<std::string, std::string>> Faults;
  // The options as given on the command line, paths left out: a worker
  // reads its options from them.
  std::vector<std::string> Arguments;
};

// Runs the batch; returns the exit status (0: every file had a documented
// outcome; 1: some file crashed, timed out, ran out of memory or failed).
// Throws std::runtime_error for a results or list file that cannot be read
// or written.
int BatchRun(const TBatchOptions& options);

// In a worker: the options its parent sent, or nullopt when none came.
std::optional<std::vector<std::string>> BatchWorkerArguments();
// Runs the jobs the parent sends, then ends the process.
[[noreturn]] void BatchWorker(const TBatchOptions& options);
