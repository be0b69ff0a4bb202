// A platform that records what the command line asks of it, for tests that
// run the command line in-process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/GleanerPlatform.h"

// FileExists and DirectoryExists answer only from `files` and `folders`, so a path placed in
// neither set exists as neither.
class FakePlatform : public TGleanerPlatform {
 public:
  std::set<std::string> files;    // existing files
  std::set<std::string> folders;  // existing folders
  // GetFileAttributes gives nullopt for any path missing here, and ClearFileAttributes changes
  // only paths already present.
  std::map<std::string, std::uint32_t> attributes;
  std::map<std::string, std::string> written;
  // Only the overrides that push here leave a trace; FileExists, DirectoryExists, SameFile,
  // FileSize, ReadWholeFile and TickCount record nothing.
  std::vector<std::string> calls;  // in order: "help", "clear-attr", "restore-attr", ...
  std::vector<std::string> helps;
  std::map<std::string, std::string> contents;  // bytes of files read whole
  std::optional<std::u16string> clipboard;
  // When set, WriteWholeFile throws before anything is recorded, so neither `calls` nor `written`
  // shows the attempt.
  bool failWrites = false;
  std::vector<std::pair<int, int>> progress;  // page and count of each progress report
  // TickCount returns the value before advancing it: with tick 0 and tickStep 5 the readings are
  // 0, 5, 10; a step of 0 keeps the clock still.
  std::uint64_t tick = 0;                     // the clock's value ...
  std::uint64_t tickStep = 0;                 // ... advanced by this at each reading

  void ShowHelp(const std::string& text) override {
    calls.push_back("help");
    helps.push_back(text);
  }
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  bool DirectoryExists(const std::string& path) override { return folders.count(path) != 0; }
  // Paths are compared as plain strings, so "a.pdf" and "./a.pdf" differ, and even equal strings
  // match only when the path is in `files`.
  bool SameFile(const std::string& a, const std::string& b) override {
    return files.count(a) != 0 && a == b;
  }
  // Every path, present or not, has size 0.
  std::optional<std::int64_t> FileSize(const std::string&) override { return 0; }
  std::optional<std::string> ReadWholeFile(const std::string& path) override {
    auto it = contents.find(path);
    if (it == contents.end()) return std::nullopt;
    return it->second;
  }
  void WriteWholeFile(const std::string& path, const std::string& bytes) override {
    if (failWrites) throw EGleanerPlatformError("write failed");
    calls.push_back("write " + path);
    written[path] = bytes;
  }
  std::optional<std::uint32_t> GetFileAttributes(const std::string& path) override {
    calls.push_back("get-attr");
    auto it = attributes.find(path);
    if (it == attributes.end()) return std::nullopt;
    return it->second;
  }
  void ClearFileAttributes(const std::string& path) override {
    calls.push_back("clear-attr");
    // A path not in the map stays absent here, so a later GetFileAttributes still gives nullopt.
    if (attributes.count(path)) attributes[path] |= 0200;
  }
  void RestoreFileAttributes(const std::string& path, std::uint32_t a) override {
    calls.push_back("restore-attr");
    // Unlike clearing, restoring inserts the value even for a path that had none.
    attributes[path] = a;
  }
  void ClearClipboard() override {
    calls.push_back("clear-clipboard");
    clipboard.reset();
  }
  void SetClipboardText(const std::u16string& text) override {
    calls.push_back("set-clipboard");
    clipboard = text;
  }
  void BeginBusy() override { calls.push_back("begin-busy"); }
  void ShowProgress(int page, int count) override {
    calls.push_back("progress");
    progress.emplace_back(page, count);
  }
  void EndBusy() override { calls.push_back("end-busy"); }
  std::uint64_t TickCount() override {
    const std::uint64_t now = tick;
    tick += tickStep;
    return now;
  }
};
