/*
 * Runs the signer on POSIX systems. It spawns the program with posix_spawnp in a process group of
 * its own, with standard output and error sent to an unnamed temporary file, in the working folder
 * when one is given. While it waits, the child is registered for interrupts. With a time limit it
 * polls, and it kills the whole group when the deadline passes, when waiting fails, and after the
 * child exits; the last 64 KiB of output are returned.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "io/utf8_path_posix.h"
#include "tools/package/interrupt.h"
#include "tools/package/signer_process.h"
#include "tools/package/text_convert.h"

extern char** environ;

namespace {

std::string Native(const std::wstring& path) {
  std::string utf8;
  // Falls back to a plain UTF-8 conversion when WidePathToUtf8 fails.
  if (!WidePathToUtf8(path.c_str(), utf8)) utf8 = WideToUtf8(path);
  return utf8;
}

// An unnamed file the signer writes its output into: no pipe to drain while we wait for it.
class OutputFile {
 public:
  // std::tmpfile may return null, which makes Descriptor -1, and RunSigner checks for that before
  // spawning.
  OutputFile() : file_(std::tmpfile()) {}
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int Descriptor() const { return file_ == nullptr ? -1 : ::fileno(file_); }

  // Its last kMaxSignerOutput bytes.
  std::string Tail() const {
    std::string text;
    const int fd = Descriptor();
    if (fd < 0) return text;
    // The child wrote through duplicates of this descriptor, so the end offset is the output's
    // length. pread then reads from `start` without moving the offset. With 100 KiB of output, it
    // reads from 36 KiB for 64 KiB.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0) return text;
    const off_t start = size > static_cast<off_t>(kMaxSignerOutput)
                            ? size - static_cast<off_t>(kMaxSignerOutput) : 0;
    text.resize(static_cast<size_t>(size - start));
    const ssize_t got = ::pread(fd, &text[0], text.size(), start);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
  }

 private:
  FILE* file_;
};

}  // namespace

bool RunSigner(const SignerRun& run, SignerEnd& result, std::wstring& error) {
  result = SignerEnd();
  if (run.arguments.empty()) {
    error = L"no program";
    return false;
  }
  OutputFile output;
  if (output.Descriptor() < 0) {
    error = L"no temporary file for its output: " + Utf8ToWide(::strerror(errno));
    return false;
  }
  std::vector<std::string> native;
  for (const auto& argument : run.arguments) native.push_back(Native(argument));
  std::vector<char*> argv;
  // argv points into `native`, which must stay alive until the spawn returns.
  for (auto& argument : native) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  const std::string folder = Native(run.workingFolder);
  // Its own process group, so that it can be ended with everything it started. The working
  // folder is entered before the program is looked up, so a relative program path means the
  // same as a relative path among its arguments.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, output.Descriptor(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, output.Descriptor(), STDERR_FILENO);
  // With no working folder, the child keeps ours.
  if (!folder.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns its error number instead of setting errno.
  if (spawned != 0) {
    error = Utf8ToWide(::strerror(spawned));
    if (!folder.empty()) error += L" (run in '" + run.workingFolder + L"')";
    return false;
  }
  // The child is registered so an interrupt can reach it; every later return clears the
  // registration.
  SetInterruptibleChild(child);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(run.timeoutSeconds);
  int status = 0;
  for (bool waited = false; !waited;) {
    // With no time limit the wait blocks; otherwise WNOHANG polls every 20 ms against the
    // deadline. EINTR simply loops again.
    const pid_t got = ::waitpid(child, &status, run.timeoutSeconds == 0 ? 0 : WNOHANG);
    if (got == child) {
      waited = true;
    } else if (got < 0 && errno != EINTR) {
      error = Utf8ToWide(::strerror(errno));
      ::kill(-child, SIGKILL);
      ::waitpid(child, &status, 0);
      SetInterruptibleChild(0);
      return false;
    } else if (got == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(-child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        result.end = ProgramEnd::TimedOut;
        waited = true;
      } else {
        ::usleep(20000);
      }
    }
  }
  // Whatever the program left running in its group goes with it.
  ::kill(-child, SIGKILL);
  SetInterruptibleChild(0);
  if (result.end == ProgramEnd::Exited) {
    // A normal exit gives its status, and a signal gives 128 plus its number, so SIGKILL gives
    // 137. A timeout leaves exitCode at 0.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.output = output.Tail();
  return true;
}
