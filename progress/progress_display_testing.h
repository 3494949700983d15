// Test seams of the progress display (Windows). Production code never installs a hook.
#pragma once
#include <windows.h>

#include <atomic>

#include "base/scoped_override_for_testing.h"

// Runs on the window thread after its message loop has ended, before it destroys its window.
// A hook that never returns lets tests reach the close that stops waiting for such a thread.
using ProgressThreadExitHook = void (*)();

std::atomic<ProgressThreadExitHook>& ProgressThreadExitHookSlot();
using ScopedProgressThreadExitHookForTesting =
    ScopedOverrideForTesting<ProgressThreadExitHookSlot>;

// Runs on the window thread at every tick of the window's poll timer, before the tick's own
// work, also at ticks dispatched while an earlier call of the hook runs a message loop. A hook
// that blocks holds the window thread busy; one that runs a message loop of its own holds it in
// a modal state.
using ProgressThreadTickHook = void (*)();

std::atomic<ProgressThreadTickHook>& ProgressThreadTickHookSlot();
using ScopedProgressThreadTickHookForTesting =
    ScopedOverrideForTesting<ProgressThreadTickHookSlot>;

// The progress window while the window thread has one, else null.
HWND ProgressWindowForTesting();
// The window thread's handle from StartProgressDisplay until CloseProgressDisplay, else null.
HANDLE ProgressThreadForTesting();
