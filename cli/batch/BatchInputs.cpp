/*
 * Turns the batch's command-line paths into a flat list of inputs. TWalk walks a given folder
 * recursively, depth first and in sorted name order. It appends each *.pdf file it finds, and a
 * note row for each folder it will not or cannot enter. Any other path becomes one file, named for
 * output by BatchMirroredName. BatchSplitList reads list files, and BatchInShard picks a path's
 * shard from its hash.
 */
#include "cli/batch/BatchInputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "cli/batch/BatchJson.h"

namespace {

// Only the last four bytes are compared, lowered byte by byte, so "A.PDF" and "x.Pdf" match, and
// so does a name that is just ".pdf".
bool EndsWithPdf(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".pdf";
}

// Avoids a doubled slash when the given folder already ends in one: "in/" and "a.pdf" give
// "in/a.pdf".
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

class TWalk {
 public:
  explicit TWalk(std::vector<TBatchInput>& out) : FOut(out) {}

  void Folder(const std::string& path, const std::string& below, dev_t dev, ino_t ino,
              int depth) {
    // The device and inode pair names a folder however it was reached, so a link back to an
    // ancestor, or a second link to one folder, is walked once; the first path to reach it wins,
    // and the pair is recorded even when the depth check then refuses it.
    if (!FVisited.insert({dev, ino}).second) {
      Note(TBatchInput::TKind::Skipped, path, "folder already walked (a link loop or a second link)");
      return;
    }
    // Depth 0 is the given folder itself, so folders down to 256 levels below it are entered.
    if (depth > kBatchMaxFolderDepth) {
      Note(TBatchInput::TKind::Skipped, path, "folder nested too deep");
      return;
    }
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
      Note(TBatchInput::TKind::Unreadable, path, std::string("cannot list: ") + std::strerror(errno));
      return;
    }
    // All names are read and the stream closed before recursing, so one directory stream is open
    // at a time at any depth, and sorting gives a byte order that does not depend on the file
    // system.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string full = Join(path, name);
      // Built from the names below the given folder, not from the folder's own path.
      const std::string mirrored = below.empty() ? name : below + "/" + name;
      struct stat st {};
      // stat follows links; an entry it cannot stat, such as a dangling link, is treated as a
      // non-folder and still listed when its name ends in .pdf, leaving the run to report it.
      if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        Folder(full, mirrored, st.st_dev, st.st_ino, depth + 1);
      } else if (EndsWithPdf(name)) {
        TBatchInput input;
        input.Path = full;
        input.Mirrored = mirrored;
        FOut.push_back(std::move(input));
      }
    }
  }

  void Note(TBatchInput::TKind kind, const std::string& path, std::string message) {
    TBatchInput input;
    input.Kind = kind;
    input.Path = path;
    input.Message = std::move(message);
    FOut.push_back(std::move(input));
  }

 private:
  std::vector<TBatchInput>& FOut;
  std::set<std::pair<dev_t, ino_t>> FVisited;
};

}  // namespace

// Empty components, from a leading, doubled or trailing slash, are dropped: "/a/./b/../c.pdf"
// gives "a/b/__/c.pdf".
std::string BatchMirroredName(const std::string& path) {
  std::string out;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") part = "__";
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::vector<TBatchInput> BatchListInputs(const std::vector<std::string>& paths) {
  std::vector<TBatchInput> out;
  TWalk walk(out);
  for (const std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // Any row the walk adds, notes included, keeps the folder from being reported as holding no
      // PDFs.
      const std::size_t before = out.size();
      walk.Folder(path, "", st.st_dev, st.st_ino, 0);
      if (out.size() == before) walk.Note(TBatchInput::TKind::NoPDFs, path, "no file named *.pdf");
      continue;
    }
    // A path that is not a folder, or that stat cannot reach, is passed on as one file.
    TBatchInput input;
    input.Path = path;
    input.Mirrored = BatchMirroredName(path);
    out.push_back(std::move(input));
  }
  return out;
}

std::vector<std::string> BatchSplitList(const std::string& text, bool nulSeparated) {
  std::vector<std::string> out;
  const char separator = nulSeparated ? '\0' : '\n';
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    // Drops the empty entries from doubled or trailing separators: "a\n\nb\n" gives "a" and "b".
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool BatchInShard(const std::string& path, std::uint64_t k, std::uint64_t n) {
  return BatchPathHash(path) % n == k;
}
