// Looking at other processes from a test: who started whom, and which top-level windows a
// process shows.
#pragma once
#include <windows.h>

#include <map>

namespace e2e {

// Every running process's parent, from one snapshot (process id -> parent id).
std::map<DWORD, DWORD> ParentProcessIds();

// The first top-level window of `process` whose class is `className`, or null.
HWND FindTopLevelWindow(DWORD process, const wchar_t* className);

}  // namespace e2e
