// The run's temporary workspace: a fresh folder "_zk_sfx.tm~" + letter + five digits in the
// temporary folder ("TEMP", else "TMP", else "C:\TEMP"; a folder whose attributes cannot be
// read for a reason other than denied access falls back to "C:\TEMP").
#pragma once
#include <cstdint>
#include <string>

// Creates the workspace and stores its path (no trailing backslash) in `workspace`. A name
// counts only when this call's own folder creation made it: a name that exists already, or is
// denied, is taken, and the next letter is tried. When the process runs elevated the folder
// gets a protected DACL (full control for Administrators and SYSTEM, read and execute for the
// user), so unelevated processes cannot plant files in it.
// Returns 0; 82 (cannot make) when all 26 names are taken; 206 when the temporary folder's path
// leaves no room for the workspace and the files written into it; else the error of the
// folder's creation. On failure `workspace` is empty.
uint32_t MakeWorkspace(std::wstring* workspace);

// The longest workspace path accepted: the setup program's name and its terminator must still
// fit the 260-character path limit inside it.
constexpr size_t kMaxWorkspacePath = 260 - 1 - 1 - 12;

// True when the process token is elevated (or, where elevation is unknown, holds the
// Administrators group).
bool ProcessIsElevated();
