// The bootstrapper's whole run: switches, progress display, workspace, the autorun relaunch,
// authentication and extraction, the setup command line, the hand-off, the launch loop, the
// error report, the exit code and the clean-up. wWinMain only calls this.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/scoped_override_for_testing.h"

// `argumentText` is the command line after the program name, as the system passes it. Restricts
// the process's DLL search, then runs this executable's own package. Returns the process exit
// code.
int32_t RunBootstrapper(HINSTANCE module, const wchar_t* argumentText);

// The run of the package at `installerPath` (the bootstrapper's own file; a test's package).
// Memory running out in a step ends the run with 8, reported in the state it had reached, and
// the workspace is still removed. Returns the exit code DecideRunEnding decided.
int32_t RunInstaller(HINSTANCE module, const std::wstring& installerPath,
                     const wchar_t* argumentText);

// Test seam: called on the run's thread once the installer is authenticated and held against
// writes, before anything is extracted; the run goes on when it returns. None unless a test
// installs one.
using AuthenticatedPause = void (*)(const std::wstring& installerPath);
AuthenticatedPause& AuthenticatedPauseSlot();
using ScopedAuthenticatedPauseForTesting = ScopedOverrideForTesting<AuthenticatedPauseSlot>;
