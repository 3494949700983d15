// Test seams of the progress display (Windows). Production code never installs a hook.
#pragma once
#include <windows.h>

// Runs on the UI thread after its message loop has ended, before it destroys its window.
// A hook that never returns lets tests reach the forced termination of the thread.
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

// The progress window while the UI thread has one, else null.
HWND ProgressWindowForTesting();
// The UI thread's handle from StartProgressDisplay until CloseProgressDisplay, else null.
HANDLE ProgressThreadForTesting();
