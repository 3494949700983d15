// The bootstrapper's whole run: switches, progress display, workspace, the autorun relaunch,
// authentication and extraction, the setup command line, the hand-off, the launch loop, the
// error report, the exit code and the clean-up. wWinMain only calls this.
#pragma once
#include <windows.h>

#include <cstdint>

// `argumentText` is the command line after the program name, as the system passes it. Returns
// the process exit code.
int32_t RunBootstrapper(HINSTANCE module, const wchar_t* argumentText);
