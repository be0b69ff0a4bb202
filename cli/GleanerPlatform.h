// The platform services the command line uses: message output, files and
// their attributes, the clipboard, the busy indicator and the tick counter.
//
// TGleanerPlatform is the interface; the command line reaches the platform
// only through it, so tests can replace it. TGleanerLinuxPlatform is the
// implementation the program runs with. Nothing in engine/ uses this unit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure of a platform service (a file that cannot be written, a
// clipboard tool that fails). The command line treats it as unexpected.
class EGleanerPlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file replaced by bytes given piece by piece, so that a long text need
// not be held whole. Nothing takes the target's place before Commit; an
// object destroyed without Commit (a failure on the way) leaves the target
// as it was.
class TGleanerFileWriter {
 public:
  virtual ~TGleanerFileWriter() = default;
  // Adds `bytes` at the end. Throws EGleanerPlatformError on failure.
  virtual void Append(std::string_view bytes) = 0;
  // The bytes appended replace the target. Throws EGleanerPlatformError on
  // failure, leaving the target as it was.
  virtual void Commit() = 0;
};

class TGleanerPlatform {
 public:
  virtual ~TGleanerPlatform() = default;

  // Shows a multi-line help text (lines separated by CR LF) to the user.
  virtual void ShowHelp(const std::string& text) = 0;

  // True when `path` names an existing regular file (symbolic links followed).
  virtual bool FileExists(const std::string& path) = 0;
  // True when `path` names an existing folder.
  virtual bool DirectoryExists(const std::string& path) = 0;
  // True when both paths name one existing file (same device and inode).
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // Size of the file from its directory entry; nullopt when it cannot be read.
  virtual std::optional<std::int64_t> FileSize(const std::string& path) = 0;
  // The whole file, read with others allowed to read and write it; nullopt
  // when it does not exist. Throws EGleanerPlatformError when it exists but
  // cannot be read.
  virtual std::optional<std::string> ReadWholeFile(const std::string& path) = 0;
  // Replaces `path` with `bytes`. Throws EGleanerPlatformError on failure.
  virtual void WriteWholeFile(const std::string& path, const std::string& bytes) = 0;
  // Begins replacing `path` with bytes appended piece by piece. Throws
  // EGleanerPlatformError when the file cannot be begun. This default
  // holds the bytes and hands them to WriteWholeFile at Commit.
  virtual std::unique_ptr<TGleanerFileWriter> BeginFile(const std::string& path);

  // The file's attributes as an opaque value (nullopt when unreadable);
  // clearing leaves the file writable for its owner; restoring sets a saved
  // value back. Failures to change them are ignored.
  virtual std::optional<std::uint32_t> GetFileAttributes(const std::string& path) = 0;
  virtual void ClearFileAttributes(const std::string& path) = 0;
  virtual void RestoreFileAttributes(const std::string& path, std::uint32_t attributes) = 0;

  // Empties the clipboard, and puts Unicode text on it. Throw
  // EGleanerPlatformError on failure.
  virtual void ClearClipboard() = 0;
  virtual void SetClipboardText(const std::u16string& text) = 0;

  // The busy indicator shown while the text function runs: begin, report
  // page `page` of `count`, end (restoring what was there before).
  virtual void BeginBusy() = 0;
  virtual void ShowProgress(int page, int count) = 0;
  virtual void EndBusy() = 0;

  // Milliseconds of a monotonic clock.
  virtual std::uint64_t TickCount() = 0;
};

// The Linux implementation.
//
// - Help texts go to standard error, one line per line, never blocking.
// - Clipboard: `wl-copy` under Wayland (WAYLAND_DISPLAY set), `xclip` or else
//   `xsel` under X11 (DISPLAY set), started without a shell with the text
//   in UTF-8 through a pipe. Without a display, or when no tool is
//   installed, the clipboard is the file gleaner-clipboard.txt in
//   $XDG_RUNTIME_DIR (else $TMPDIR, else /tmp), holding the text in UTF-8
//   without byte-order mark; clearing removes it.
// - Attributes are the POSIX permission bits. Clearing and restoring them
//   do nothing: the file is only read, and stays exactly as it was (mode
//   and ctime).
// - The busy indicator is a one-line "page n of N" display on standard
//   error, only when standard error is a terminal; it is erased at the end.
class TGleanerLinuxPlatform : public TGleanerPlatform {
 public:
  void ShowHelp(const std::string& text) override;
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  std::optional<std::int64_t> FileSize(const std::string& path) override;
  std::optional<std::string> ReadWholeFile(const std::string& path) override;
  void WriteWholeFile(const std::string& path, const std::string& bytes) override;
  // Appends go straight to a temporary file beside the target, which is
  // flushed to disk and renamed over it at Commit, as WriteWholeFile does.
  std::unique_ptr<TGleanerFileWriter> BeginFile(const std::string& path) override;
  std::optional<std::uint32_t> GetFileAttributes(const std::string& path) override;
  void ClearFileAttributes(const std::string& path) override;
  void RestoreFileAttributes(const std::string& path, std::uint32_t attributes) override;
  void ClearClipboard() override;
  void SetClipboardText(const std::u16string& text) override;
  void BeginBusy() override;
  void ShowProgress(int page, int count) override;
  void EndBusy() override;
  std::uint64_t TickCount() override;

  // Path of the clipboard file used when there is no display.
  static std::string ClipboardFilePath();

  // Whether each file written reaches the disk before it takes the target's
  // place (the default). A caller that writes many files and syncs the file
  // system as a whole at its own points turns this off; the replace stays
  // atomic for every other reader either way.
  void SetSyncEachFile(bool value) { FSyncEachFile = value; }

 private:
  bool FBusy = false;       // BeginBusy was called and standard error is a terminal
  bool FBusyShown = false;  // a progress line is on the screen
  bool FSyncEachFile = true;
};
