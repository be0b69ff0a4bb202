// The files of a batch: command-line paths and list files expanded, folders
// walked, each file with the name its text gets under the output folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Folders below a given folder that the walk enters at most.
inline constexpr int kBatchMaxFolderDepth = 256;

struct TBatchInput {
  enum class TKind {
    File,      // a file to run (it may be missing: the run says so)
    NoPDFs,    // a given folder holding no file named *.pdf
    Skipped,   // a folder reached a second time (a link loop) or too deep
    Unreadable // a folder that cannot be listed
  };
  TKind Kind = TKind::File;
  std::string Path;      // as given, or the given folder joined with the names below it
  std::string Mirrored;  // the path under the output folder, without ".txt"
  std::string Message;   // for the kinds other than File
};

// Expands `paths` in order: a folder becomes the files below it whose names
// end in ".pdf" (any letter case), in byte order of the names, symbolic
// links followed and every folder entered once; anything else is one file.
std::vector<TBatchInput> BatchListInputs(const std::vector<std::string>& paths);

// The name a directly given file's text gets below the output folder: the
// path without leading "/", without "." components, and with ".."
// components written "__", so that nothing lands outside the folder.
std::string BatchMirroredName(const std::string& path);

// Splits a list of paths: one per line (a final CR of a line is kept: it
// may be part of a name), or NUL-separated with `nulSeparated`. Empty
// entries are dropped.
std::vector<std::string> BatchSplitList(const std::string& text, bool nulSeparated);

// True when `path` belongs to shard `k` of `n`: the FNV-1a 64-bit hash of
// its bytes, modulo n, is k.
bool BatchInShard(const std::string& path, std::uint64_t k, std::uint64_t n);
