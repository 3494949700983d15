/*
 * Keeps the paths of living guards in fixed static buffers and installs one SIGINT/SIGTERM handler
 * while any guard lives. Each guard takes the next slots in stack order. The handler kills the
 * process group RunProgram waits for, unlinks each slot's path and reports the removed files with
 * write. It then leaves through _exit, calling only write, unlink, kill and _exit.
 */
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "io/utf8_path_posix.h"
#include "tools/package/interrupt.h"
#include "tools/package/text_convert.h"

namespace {

// Filled before the handlers see them (slots are used in stack order), read only by them.
char g_paths[ScopedInterruptCleanup::kMaxPaths][4096];
// Number of filled slots; the handler reads only slots [0, g_pathCount).
volatile sig_atomic_t g_pathCount = 0;
volatile sig_atomic_t g_childGroup = 0;
char g_note[4096];
int g_guards = 0;
struct sigaction g_previousInt, g_previousTerm;

// Uses raw write calls, retrying after a partial write and giving up on an error or a zero write,
// because the handler calls it.
void Say(const char* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

void RemovePartialAndExit(int) {
  // A negative pid sends SIGKILL to every process in the group.
  if (g_childGroup > 0) ::kill(-static_cast<pid_t>(g_childGroup), SIGKILL);
  Say("sfxpack: interrupted: removed ");
  bool removedAny = false;
  for (int i = 0; i < g_pathCount; ++i) {
    // Skips an empty slot (a path too long for its buffer). A path that cannot be unlinked, for
    // example one already gone, is not listed.
    if (g_paths[i][0] != 0 && ::unlink(g_paths[i]) == 0) {
      if (removedAny) Say(", ");
      Say(g_paths[i]);
      removedAny = true;
    }
  }
  if (!removedAny) Say("nothing");
  Say(g_note);
  Say("\n");
  ::_exit(kInterruptExitStatus);
}

}  // namespace

ScopedInterruptCleanup::ScopedInterruptCleanup(std::initializer_list<std::wstring> paths) {
  // This guard's slots follow those of the guards already living, so destroying guards in reverse
  // order frees slots in the same order.
  first_ = g_pathCount;
  for (const std::wstring& path : paths) {
    if (first_ + count_ >= kMaxPaths) break;
    std::string native;
    if (!WidePathToUtf8(path.c_str(), native)) native = WideToUtf8(path);
    // A path too long for its slot is stored empty rather than cut short.
    if (native.size() >= sizeof(g_paths[0])) native.clear();  // skipped by the handler
    std::memcpy(g_paths[first_ + count_], native.c_str(), native.size() + 1);
    ++count_;
  }
  // Raised only after the copies, so the handler never reads a slot still being filled.
  g_pathCount = first_ + count_;
  // Only the first living guard installs the handler. It saves the previous actions for the last
  // guard's destructor to put back.
  if (g_guards++ > 0) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = RemovePartialAndExit;
  sigemptyset(&action.sa_mask);
  // Both signals are blocked while the handler runs, so a second Ctrl-C or SIGTERM cannot start it
  // again during cleanup.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  ::sigaction(SIGINT, &action, &g_previousInt);
  ::sigaction(SIGTERM, &action, &g_previousTerm);
}

ScopedInterruptCleanup::~ScopedInterruptCleanup() {
  // Setting the count back to first_ hides this guard's slots from the handler.
  g_pathCount = first_;
  if (--g_guards > 0) return;
  ::sigaction(SIGINT, &g_previousInt, nullptr);
  ::sigaction(SIGTERM, &g_previousTerm, nullptr);
}

bool InterruptRequested() { return false; }

void SetInterruptNote(const std::string& note) {
  const size_t length = std::min(note.size(), sizeof(g_note) - 1);
  // Cleared first, so that a handler running meanwhile reads a terminated text.
  g_note[0] = 0;
  // The rest of the note is copied while g_note[0] is 0, so the handler reads "" in the meantime.
  // The first byte is written last and shows the whole note at once. For "; OUT left" (length 10):
  // bytes 1 to 9 are copied, g_note[10] becomes 0, then g_note[0] becomes ';'.
  std::memcpy(g_note + 1, note.data() + (length > 0 ? 1 : 0), length > 0 ? length - 1 : 0);
  g_note[length] = 0;
  if (length > 0) g_note[0] = note[0];
}

void SetInterruptibleChild(long processGroup) {
  g_childGroup = static_cast<sig_atomic_t>(processGroup);
}
