// Runs the built gleaner program with arguments and collects what it did.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct TGleanerProcess {
  int Status = -1;  // exit status (0..255), -1 when the process did not exit
  std::string Out;  // standard output
  std::string Err;  // standard error
};

inline std::string ReadWholeFileForTest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs GLEANER_EXE with `args` in the current folder; standard input is
// /dev/null, standard output and error go through files in `scratch`. The
// recovery trail stays off, so standard error holds only failures.
inline TGleanerProcess RunGleaner(const std::vector<std::string>& args,
                                  const std::string& scratch) {
  const std::string outPath = scratch + "/gleaner.stdout";
  const std::string errPath = scratch + "/gleaner.stderr";
  std::vector<std::string> store = {GLEANER_EXE};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::unsetenv("GLEANER_WARNINGS");
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(GLEANER_EXE, argv.data());
    ::_exit(127);
  }
  TGleanerProcess r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    r.Status = WEXITSTATUS(status);
  r.Out = ReadWholeFileForTest(outPath);
  r.Err = ReadWholeFileForTest(errPath);
  return r;
}
