// The system calls a launch makes, replaceable in tests (as a test replaces the retry pause),
// so the launcher's failures and the run-again loop are tested without real processes
// and without depending on Wine's timing. Each member has its system call's contract.
#pragma once
#include <windows.h>

#include "base/scoped_override_for_testing.h"

struct LaunchCalls {
  decltype(&CreateProcessW) createProcess;  // handles it returns are closed by the launcher
  decltype(&ResumeThread) resumeThread;
  decltype(&WaitForSingleObject) waitForSingleObject;
  decltype(&GetExitCodeProcess) getExitCodeProcess;
  decltype(&TerminateProcess) terminateProcess;
};

// The calls in use: the system's, unless a test installed others (one thread only).
LaunchCalls& LaunchCallsSlot();
inline const LaunchCalls& CurrentLaunchCalls() { return LaunchCallsSlot(); }
using ScopedLaunchCallsForTesting = ScopedOverrideForTesting<LaunchCallsSlot>;
