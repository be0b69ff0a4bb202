// The Linux platform layer: the clipboard file, permission bits as
// attributes, file identity and the tick counter.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "cli/GleanerPlatform.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in a folder, without "." and "..".
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

class LinuxPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/gleaner-platform-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    SaveEnv("XDG_RUNTIME_DIR");
    SaveEnv("DISPLAY");
    SaveEnv("WAYLAND_DISPLAY");
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value.second)
        ::setenv(name.c_str(), value.first.c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void SaveEnv(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_.push_back({name, {v ? v : "", v != nullptr}});
  }
  std::string Make(const std::string& name, const std::string& bytes) {
    const std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  std::string dir_;
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
  TGleanerLinuxPlatform platform_;
};

TEST_F(LinuxPlatform, ClipboardWithoutDisplayIsAUtf8File) {
  const std::string clip = dir_ + "/gleaner-clipboard.txt";
  EXPECT_EQ(TGleanerLinuxPlatform::ClipboardFilePath(), clip);
  platform_.ClearClipboard();  // nothing there yet: no failure
  platform_.SetClipboardText(u"Gr\u00FC\u00DFe 12\r\n\U0001F600");
  EXPECT_EQ(ReadFile(clip),
            "Gr\xC3\xBC\xC3\x9F"
            "e 12\r\n\xF0\x9F\x98\x80");
  platform_.SetClipboardText(u"3");
  EXPECT_EQ(ReadFile(clip), "3");
  platform_.ClearClipboard();
  EXPECT_NE(::access(clip.c_str(), F_OK), 0);
}

TEST_F(LinuxPlatform, ClipboardFileNeverWritesThroughAPlantedLink) {
  const std::string victim = Make("victim.txt", "keep me");
  const std::string clip = dir_ + "/gleaner-clipboard.txt";
  ASSERT_EQ(::symlink(victim.c_str(), clip.c_str()), 0);
  platform_.SetClipboardText(u"5");
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_EQ(ReadFile(clip), "5");
  struct stat st {};
  ASSERT_EQ(::lstat(clip.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(LinuxPlatform, AttributesArePermissionBitsAndTheFileIsNeverChanged) {
  const std::string file = Make("in.pdf", "x");
  for (mode_t mode : {0444, 0400, 0555, 0644, 04755, 0}) {
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const auto saved = platform_.GetFileAttributes(file);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, static_cast<std::uint32_t>(mode));
    // Neither clearing nor restoring (even to another value) touches the
    // file: same mode, same ctime.
    platform_.ClearFileAttributes(file);
    platform_.RestoreFileAttributes(file, 0777);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  }
  // A missing file has no attributes, and nothing fails on it.
  EXPECT_FALSE(platform_.GetFileAttributes(dir_ + "/missing").has_value());
  platform_.ClearFileAttributes(dir_ + "/missing");
  platform_.RestoreFileAttributes(dir_ + "/missing", 0644);
}

TEST_F(LinuxPlatform, FileIdentityAndKinds) {
  const std::string file = Make("a.pdf", "x");
  Make("b.pdf", "x");
  ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("../a.pdf", (dir_ + "/sub/l.pdf").c_str()), 0);
  ASSERT_EQ(::link(file.c_str(), (dir_ + "/hard.pdf").c_str()), 0);
  EXPECT_TRUE(platform_.FileExists(file));
  EXPECT_FALSE(platform_.FileExists(dir_ + "/sub"));
  EXPECT_FALSE(platform_.FileExists("/dev/null"));
  EXPECT_TRUE(platform_.DirectoryExists(dir_ + "/sub/"));
  EXPECT_FALSE(platform_.DirectoryExists(file));
  EXPECT_TRUE(platform_.SameFile(file, dir_ + "/./a.pdf"));
  EXPECT_TRUE(platform_.SameFile(file, dir_ + "/sub/l.pdf"));
  EXPECT_TRUE(platform_.SameFile(file, dir_ + "/hard.pdf"));
  EXPECT_FALSE(platform_.SameFile(file, dir_ + "/b.pdf"));
  EXPECT_FALSE(platform_.SameFile(file, dir_ + "/missing.pdf"));
  EXPECT_EQ(platform_.FileSize(file), 1);
}

TEST_F(LinuxPlatform, WriteWholeFileReplacesAndReportsFailure) {
  const std::string file = Make("out.txt", "old content that is longer");
  platform_.WriteWholeFile(file, "new");
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_THROW(platform_.WriteWholeFile(dir_ + "/none/x.txt", "x"), EGleanerPlatformError);
}

// The target is replaced whole: it keeps its permission bits, a link to it
// stays a link to the new bytes, and nothing else is left in the folder.
TEST_F(LinuxPlatform, WriteWholeFileKeepsModeAndLinks) {
  const std::string file = Make("out.txt", "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("out.txt", (dir_ + "/link.txt").c_str()), 0);
  platform_.WriteWholeFile(dir_ + "/link.txt", "through the link");
  EXPECT_EQ(ReadFile(file), "through the link");
  struct stat st {};
  ASSERT_EQ(::lstat((dir_ + "/link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  platform_.WriteWholeFile(dir_ + "/new.txt", "fresh");
  EXPECT_EQ(ReadFile(dir_ + "/new.txt"), "fresh");
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"link.txt", "new.txt", "out.txt"}));
}

// A 64 KiB tmpfs of the test's own, unmounted when it goes; `error` says
// why it could not be mounted (not allowed here, for one).
struct SmallTmpfs {
  explicit SmallTmpfs(std::string folder) : at(std::move(folder)) {
    if (::mkdir(at.c_str(), 0755) != 0 || ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0)
      error = errno;
  }
  ~SmallTmpfs() {
    if (error == 0) ::umount2(at.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  std::string at;
  int error = 0;
};

// A write that fails (a full file system, a folder turned read-only) leaves
// the previous target as it was and no temporary file behind. Needs a small
// tmpfs of its own; skipped where it cannot be mounted.
TEST_F(LinuxPlatform, FailedWriteLeavesThePreviousTarget) {
  const SmallTmpfs tmpfs(dir_ + "/mnt");
  if (tmpfs.error != 0) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(tmpfs.error);
  const std::string& mnt = tmpfs.at;
  const std::string target = mnt + "/out.txt";
  platform_.WriteWholeFile(target, "previous");
  const std::string big(1 << 20, 'x');
  EXPECT_THROW(platform_.WriteWholeFile(target, big), EGleanerPlatformError);
  EXPECT_EQ(ReadFile(target), "previous");
  EXPECT_EQ(Entries(mnt), (std::set<std::string>{"out.txt"}));

  ASSERT_EQ(::mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  EXPECT_THROW(platform_.WriteWholeFile(target, "next"), EGleanerPlatformError);
  EXPECT_EQ(ReadFile(target), "previous");
  EXPECT_EQ(Entries(mnt), (std::set<std::string>{"out.txt"}));
}

// A file written in pieces: the target keeps its previous bytes until
// Commit, and one given up (the run failed) leaves it so, with no temporary
// file behind; one that overflows the disk on the way is given up the same.
TEST_F(LinuxPlatform, FileWrittenInPiecesReplacesTheTargetOnlyAtCommit) {
  const std::string file = Make("out.txt", "previous");
  {
    const std::unique_ptr<TGleanerFileWriter> writer = platform_.BeginFile(file);
    writer->Append("first ");
    writer->Append("second");
    EXPECT_EQ(ReadFile(file), "previous");
    // The file being written has no name yet: a run killed now leaves the
    // folder as it was. A file system without unnamed files shows the
    // temporary file beside the target instead.
    const int probe = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
      ::close(probe);
      EXPECT_EQ(Entries(dir_), (std::set<std::string>{"out.txt"}));
    } else {
      const std::set<std::string> entries = Entries(dir_);
      EXPECT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries.begin()->rfind(".out.txt.", 0), 0u) << *entries.begin();
    }
    writer->Commit();
  }
  EXPECT_EQ(ReadFile(file), "first second");
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"out.txt"}));
  {
    const std::unique_ptr<TGleanerFileWriter> writer = platform_.BeginFile(file);
    writer->Append("abandoned");
  }
  EXPECT_EQ(ReadFile(file), "first second");
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"out.txt"}));
  EXPECT_THROW(platform_.BeginFile(dir_ + "/none/x.txt"), EGleanerPlatformError);

  const SmallTmpfs tmpfs(dir_ + "/mnt");
  if (tmpfs.error != 0) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(tmpfs.error);
  const std::string& mnt = tmpfs.at;
  const std::string target = mnt + "/out.txt";
  platform_.WriteWholeFile(target, "previous");
  {
    const std::unique_ptr<TGleanerFileWriter> writer = platform_.BeginFile(target);
    const std::string piece(16 << 10, 'x');
    EXPECT_THROW(
        for (int i = 0; i < 64; ++i) writer->Append(piece), EGleanerPlatformError);
  }
  EXPECT_EQ(ReadFile(target), "previous");
  EXPECT_EQ(Entries(mnt), (std::set<std::string>{"out.txt"}));
}

TEST_F(LinuxPlatform, TickCounterIsMonotonic) {
  const auto a = platform_.TickCount();
  const auto b = platform_.TickCount();
  EXPECT_LE(a, b);
}

}  // namespace
