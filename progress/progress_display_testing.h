// Test seams of the progress display (Windows). Production code never installs a hook.
#pragma once
#include <windows.h>

// Runs on the window thread after its message loop has ended, before it destroys its window.
// A hook that never returns lets tests reach the close that stops waiting for such a thread.
using ProgressThreadExitHook = void (*)();

// Installs `hook` for the guard's lifetime and restores the previous one afterwards.
class ScopedProgressThreadExitHook {
 public:
  explicit ScopedProgressThreadExitHook(ProgressThreadExitHook hook);
  ~ScopedProgressThreadExitHook();
  ScopedProgressThreadExitHook(const ScopedProgressThreadExitHook&) = delete;
  ScopedProgressThreadExitHook& operator=(const ScopedProgressThreadExitHook&) = delete;

 private:
  ProgressThreadExitHook previous_;
};

// Runs on the window thread at every tick of the window's poll timer, before the tick's own
// work, also at ticks dispatched while an earlier call of the hook runs a message loop. A hook
// that blocks holds the window thread busy; one that runs a message loop of its own holds it in
// a modal state.
using ProgressThreadTickHook = void (*)();

// Installs `hook` for the guard's lifetime and restores the previous one afterwards.
class ScopedProgressThreadTickHook {
 public:
  explicit ScopedProgressThreadTickHook(ProgressThreadTickHook hook);
  ~ScopedProgressThreadTickHook();
  ScopedProgressThreadTickHook(const ScopedProgressThreadTickHook&) = delete;
  ScopedProgressThreadTickHook& operator=(const ScopedProgressThreadTickHook&) = delete;

 private:
  ProgressThreadTickHook previous_;
};

// The progress window while the window thread has one, else null.
HWND ProgressWindowForTesting();
// The window thread's handle from StartProgressDisplay until CloseProgressDisplay, else null.
HANDLE ProgressThreadForTesting();
