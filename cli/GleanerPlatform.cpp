#include "cli/GleanerPlatform.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "cli/GleanerText.h"

extern char** environ;

namespace {

// Clipboard file name used when no display is available.
constexpr const char* kClipboardFileName = "gleaner-clipboard.txt";

enum class ClipboardTool { File, WlCopy, XClip, XSel };

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// True when an executable `name` lies in one of the PATH folders.
bool InPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string folders = path;
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

ClipboardTool ChooseClipboardTool() {
  if (EnvSet("WAYLAND_DISPLAY") && InPath("wl-copy")) return ClipboardTool::WlCopy;
  if (EnvSet("DISPLAY")) {
    if (InPath("xclip")) return ClipboardTool::XClip;
    if (InPath("xsel")) return ClipboardTool::XSel;
  }
  return ClipboardTool::File;
}

void WriteAll(int fd, const std::string& bytes, const std::string& what) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EGleanerPlatformError("cannot write " + what + ": " + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

// Runs `argv` (looked up in PATH, no shell) with `input` on its standard
// input; its standard output and error go to /dev/null, because clipboard
// tools leave a process behind that serves the selection, and it must not
// hold our output streams open. Throws when the tool cannot be started or
// reports failure.
void RunWithInput(const std::vector<std::string>& argv, const std::string& input) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw EGleanerPlatformError(std::string("cannot create a pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (spawned != 0) {
    ::close(fds[1]);
    throw EGleanerPlatformError("cannot start " + argv[0] + ": " + std::strerror(spawned));
  }
  // A tool that exits early must not kill us with SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  std::string writeError;
  try {
    WriteAll(fds[1], input, "to " + argv[0]);
  } catch (const EGleanerPlatformError& e) {
    writeError = e.what();
  }
  ::close(fds[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw EGleanerPlatformError("cannot wait for " + argv[0]);
  }
  if (!writeError.empty()) throw EGleanerPlatformError(writeError);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw EGleanerPlatformError(argv[0] + " failed");
}

}  // namespace

void TGleanerLinuxPlatform::ShowHelp(const std::string& text) {
  // One line of output per line of the text; the last line gets a line end
  // too so that a terminal prompt does not follow it on the same line.
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    out += text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out += '\n';
    if (end == std::string::npos) break;
    start = end + 2;
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

bool TGleanerLinuxPlatform::FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool TGleanerLinuxPlatform::DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool TGleanerLinuxPlatform::SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<std::int64_t> TGleanerLinuxPlatform::FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::string> TGleanerLinuxPlatform::ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw EGleanerPlatformError("cannot read " + path + ": " + std::strerror(errno));
  }
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw EGleanerPlatformError("cannot read " + path + ": " + std::strerror(error));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

namespace {

void WriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw EGleanerPlatformError("cannot write " + path + ": " + std::strerror(errno));
  try {
    WriteAll(fd, bytes, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0)
    throw EGleanerPlatformError("cannot write " + path + ": " + std::strerror(errno));
}

// The default writer: the bytes are held and written whole at Commit.
class THeldFileWriter : public TGleanerFileWriter {
 public:
  THeldFileWriter(TGleanerPlatform& platform, std::string path)
      : FPlatform(platform), FPath(std::move(path)) {}
  void Append(std::string_view bytes) override { FBytes.append(bytes); }
  void Commit() override { FPlatform.WriteWholeFile(FPath, FBytes); }

 private:
  TGleanerPlatform& FPlatform;
  std::string FPath;
  std::string FBytes;
};

// The Linux writer. The bytes go to a new file beside the target, reach the
// disk, and only then take the target's place: a full disk, a folder turned
// read-only, a failure of the run or a crash halfway leaves the previous
// target as it was. A writable target in a folder where no file may be made
// is written in place at Commit, its bytes held until then.
class TLinuxFileWriter : public TGleanerFileWriter {
 public:
  TLinuxFileWriter(const std::string& path, bool durable)
      : FPath(path), FTarget(path), FDurable(durable) {
    // A link is followed, as writing into it would: the file it names is
    // replaced, the link stays.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (struct stat lst {}; ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && exists) {
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        FTarget = real;
        std::free(real);
      }
    }
    // A target that may not be written stays refused, as opening it would be.
    if (exists && ::access(FTarget.c_str(), W_OK) != 0) Fail(errno);
    const std::size_t slash = FTarget.rfind('/');
    FFolder = slash == std::string::npos ? "." : FTarget.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? FTarget : FTarget.substr(slash + 1);
    FTempPattern = (slash == std::string::npos ? std::string() : FFolder) + "." + name + ".XXXXXX";
    // A file without a name, where the file system offers one: a run that
    // is killed while the pages are written leaves nothing behind. It is
    // named only at Commit.
    // It is named later through /proc/self/fd, so without /proc (a bare
    // chroot) the file gets its temporary name at once.
    if (::access("/proc/self/fd", X_OK) == 0)
      FFd = ::open(FFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    else
      errno = EOPNOTSUPP;
    if (FFd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      FTemp = FTempPattern;
      FFd = ::mkostemp(FTemp.data(), O_CLOEXEC);
    }
    if (FFd < 0) {
      if ((errno == EACCES || errno == EPERM) && exists) {
        FInPlace = true;
        return;
      }
      Fail(errno);
    }
    // The permission bits the target had, or those a new file gets.
    mode_t mode = 0;
    if (exists) {
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(FFd, mode) != 0) {
      const int error = errno;
      Abandon();
      Fail(error);
    }
  }

  ~TLinuxFileWriter() override { Abandon(); }

  void Append(std::string_view bytes) override {
    if (FInPlace) {
      FHeld.append(bytes);
      return;
    }
    if (FFd < 0) throw EGleanerPlatformError("cannot write " + FPath + ": already closed");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(FFd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(errno);
      }
      done += static_cast<std::size_t>(n);
    }
  }

  void Commit() override {
    if (FInPlace) {
      WriteInPlace(FTarget, FHeld);
      FInPlace = false;
      return;
    }
    if (FFd < 0) throw EGleanerPlatformError("cannot write " + FPath + ": already closed");
    if (FDurable && ::fsync(FFd) != 0) Fail(errno);
    if (FTemp.empty()) Name();
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) Fail(errno);
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) Fail(errno);
    FTemp.clear();
    if (!FDurable) return;
    // The rename itself is made durable with the folder.
    const int dir = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }

 private:
  [[noreturn]] void Fail(int error) {
    throw EGleanerPlatformError("cannot write " + FPath + ": " + std::strerror(error));
  }

  // Gives the file without a name a temporary name beside the target.
  void Name() {
    const std::string self = "/proc/self/fd/" + std::to_string(FFd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      // mkstemp chooses a free name; the file is linked in its place.
      std::string temp = FTempPattern;
      const int probe = ::mkostemp(temp.data(), O_CLOEXEC);
      if (probe < 0) Fail(errno);
      ::close(probe);
      ::unlink(temp.c_str());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        FTemp = temp;
        return;
      }
      if (errno != EEXIST) Fail(errno);
    }
    Fail(EEXIST);
  }

  // Closes and removes the temporary file, when there is one.
  void Abandon() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (!FTemp.empty() && !FInPlace) ::unlink(FTemp.c_str());
    FTemp.clear();
  }

  std::string FPath;    // as given, for messages
  std::string FTarget;  // the file replaced (a link followed)
  std::string FFolder;
  std::string FTempPattern;  // the temporary name before mkstemp fills it in
  std::string FTemp;         // the temporary file's name, once it has one, until it is renamed
  int FFd = -1;
  bool FInPlace = false;
  bool FDurable;
  std::string FHeld;  // the bytes of a target written in place
};

}  // namespace

std::unique_ptr<TGleanerFileWriter> TGleanerPlatform::BeginFile(const std::string& path) {
  return std::make_unique<THeldFileWriter>(*this, path);
}

void TGleanerLinuxPlatform::WriteWholeFile(const std::string& path, const std::string& bytes) {
  TLinuxFileWriter writer(path, FSyncEachFile);
  writer.Append(bytes);
  writer.Commit();
}

std::unique_ptr<TGleanerFileWriter> TGleanerLinuxPlatform::BeginFile(const std::string& path) {
  return std::make_unique<TLinuxFileWriter>(path, FSyncEachFile);
}

std::optional<std::uint32_t> TGleanerLinuxPlatform::GetFileAttributes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_mode & 07777);
}

// Reading a file needs no change of its mode on Linux, and a chmod would
// change the file's ctime, follow a symbolic link to the original and leave
// a read-only file writable if the process were killed in between: clearing
// and restoring leave the file alone.
void TGleanerLinuxPlatform::ClearFileAttributes(const std::string&) {}

void TGleanerLinuxPlatform::RestoreFileAttributes(const std::string&, std::uint32_t) {}

std::string TGleanerLinuxPlatform::ClipboardFilePath() {
  std::string folder;
  if (EnvSet("XDG_RUNTIME_DIR")) {
    folder = std::getenv("XDG_RUNTIME_DIR");
  } else if (EnvSet("TMPDIR")) {
    folder = std::getenv("TMPDIR");
  } else {
    folder = "/tmp";
  }
  if (folder.back() != '/') folder += '/';
  return folder + kClipboardFileName;
}

void TGleanerLinuxPlatform::ClearClipboard() {
  switch (ChooseClipboardTool()) {
    case ClipboardTool::WlCopy:
      RunWithInput({"wl-copy", "--clear"}, "");
      break;
    case ClipboardTool::XClip:
      // xclip has no clear operation: an empty selection is the clear state.
      RunWithInput({"xclip", "-selection", "clipboard", "-in"}, "");
      break;
    case ClipboardTool::XSel:
      RunWithInput({"xsel", "--clipboard", "--clear"}, "");
      break;
    case ClipboardTool::File: {
      const std::string path = ClipboardFilePath();
      if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw EGleanerPlatformError("cannot clear " + path + ": " + std::strerror(errno));
      break;
    }
  }
}

void TGleanerLinuxPlatform::SetClipboardText(const std::u16string& text) {
  const std::string utf8 = GleanerUtf16ToUtf8(text);
  switch (ChooseClipboardTool()) {
    case ClipboardTool::WlCopy:
      RunWithInput({"wl-copy"}, utf8);
      break;
    case ClipboardTool::XClip:
      RunWithInput({"xclip", "-selection", "clipboard", "-in"}, utf8);
      break;
    case ClipboardTool::XSel:
      RunWithInput({"xsel", "--clipboard", "--input"}, utf8);
      break;
    case ClipboardTool::File: {
      // The folder may be a shared temporary folder: the file is made anew
      // and never opened through a symbolic link someone else planted.
      const std::string path = ClipboardFilePath();
      if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw EGleanerPlatformError("cannot replace " + path + ": " + std::strerror(errno));
      const int fd =
          ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) throw EGleanerPlatformError("cannot write " + path + ": " + std::strerror(errno));
      try {
        WriteAll(fd, utf8, path);
      } catch (...) {
        ::close(fd);
        throw;
      }
      if (::close(fd) != 0)
        throw EGleanerPlatformError("cannot write " + path + ": " + std::strerror(errno));
      break;
    }
  }
}

void TGleanerLinuxPlatform::BeginBusy() {
  FBusy = ::isatty(STDERR_FILENO) == 1;
  FBusyShown = false;
}

void TGleanerLinuxPlatform::ShowProgress(int page, int count) {
  if (!FBusy) return;
  std::fprintf(stderr, "\r\033[Kpage %d of %d", page, count);
  std::fflush(stderr);
  FBusyShown = true;
}

void TGleanerLinuxPlatform::EndBusy() {
  if (FBusyShown) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  FBusy = false;
  FBusyShown = false;
}

std::uint64_t TGleanerLinuxPlatform::TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
