#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "io/utf8_path_posix.h"
#include "tools/package/interrupt.h"
#include "tools/package/text_convert.h"

namespace {

// Filled before the handlers see them (slots are used in stack order), read only by them.
char g_paths[ScopedInterruptCleanup::kMaxPaths][4096];
volatile sig_atomic_t g_pathCount = 0;
volatile sig_atomic_t g_childGroup = 0;
int g_guards = 0;
struct sigaction g_previousInt, g_previousTerm;

void RemovePartialAndExit(int) {
  if (g_childGroup > 0) ::kill(-static_cast<pid_t>(g_childGroup), SIGKILL);
  for (int i = 0; i < g_pathCount; ++i) {
    if (g_paths[i][0] != 0) ::unlink(g_paths[i]);
  }
  ::_exit(kInterruptExitStatus);
}

}  // namespace

ScopedInterruptCleanup::ScopedInterruptCleanup(std::initializer_list<std::wstring> paths) {
  first_ = g_pathCount;
  for (const std::wstring& path : paths) {
    if (first_ + count_ >= kMaxPaths) break;
    std::string native;
    if (!WidePathToUtf8(path.c_str(), native)) native = WideToUtf8(path);
    if (native.size() >= sizeof(g_paths[0])) native.clear();  // skipped by the handler
    std::memcpy(g_paths[first_ + count_], native.c_str(), native.size() + 1);
    ++count_;
  }
  g_pathCount = first_ + count_;
  if (g_guards++ > 0) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = RemovePartialAndExit;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  ::sigaction(SIGINT, &action, &g_previousInt);
  ::sigaction(SIGTERM, &action, &g_previousTerm);
}

ScopedInterruptCleanup::~ScopedInterruptCleanup() {
  g_pathCount = first_;
  if (--g_guards > 0) return;
  ::sigaction(SIGINT, &g_previousInt, nullptr);
  ::sigaction(SIGTERM, &g_previousTerm, nullptr);
}

bool InterruptRequested() { return false; }

void SetInterruptibleChild(long processGroup) {
  g_childGroup = static_cast<sig_atomic_t>(processGroup);
}
