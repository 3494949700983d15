// The few path-level file operations the portable core needs besides CUFile, each backed by one
// platform file (file_system_posix.cc / file_system_win.cc).
#pragma once
#include <cstdint>

// Deletes a file by path; true on success.
bool DeleteFileByPath(const wchar_t* path);

// Sets a file's last-access and last-write times to `seconds` since 1970-01-01 00:00 UTC.
bool SetFileTimesByPath(const wchar_t* path, int64_t seconds);

// Maps a C runtime error number to a Win32 error code (by symbolic error; 120 for the rest).
uint32_t Win32CodeFromErrno(int error_number);
