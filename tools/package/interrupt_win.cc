#include <windows.h>

#include <atomic>

#include "tools/package/interrupt.h"

namespace {

std::atomic<bool> g_interrupted{false};
int g_guards = 0;

// Runs on a thread of its own. For Ctrl-C and Ctrl-Break the process goes on, and the command
// stops at its next poll. For a closing console the system ends the process once this returns,
// so the handler gives the command a moment to remove its files.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  g_interrupted = true;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(3000);
  return TRUE;
}

}  // namespace

ScopedInterruptCleanup::ScopedInterruptCleanup(std::initializer_list<std::wstring>) {
  if (g_guards++ == 0) SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

ScopedInterruptCleanup::~ScopedInterruptCleanup() {
  if (--g_guards == 0) SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool InterruptRequested() { return g_interrupted; }

void SetInterruptibleChild(long) {}

void SetInterruptNote(const std::string&) {}
