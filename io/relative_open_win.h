// Windows only: opening a name relative to a held folder handle (the system's native create
// call with a root directory), so that no path is resolved again from the top.
#pragma once
#include <windows.h>

#include <string>

// Opens or creates `name` (one component) inside `folder` with the native create call's
// access, sharing, disposition (FILE_OPEN, FILE_CREATE, ...) and options (FILE_OPEN_REPARSE_POINT
// and FILE_SYNCHRONOUS_IO_NONALERT are always added, so a link is opened as itself and never
// followed). Returns the handle, or INVALID_HANDLE_VALUE with the Win32 code in `error`.
// A new file or folder gets `security` (null: inherited from the folder).
HANDLE OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, DWORD* error,
                    PSECURITY_DESCRIPTOR security = nullptr);

// True when `name` is one component that cannot reach outside the folder: not empty, not "."
// or "..", without "\\", "/" or ":" (no alternate data stream).
bool IsFolderComponent(const std::wstring& name);

// The attributes of an open handle, or INVALID_FILE_ATTRIBUTES.
DWORD HandleAttributes(HANDLE handle);

// The attributes of `name` inside `folder` as a query by full path reports them, or
// INVALID_FILE_ATTRIBUTES. Wine marks a host symbolic link to a folder as a reparse point only
// there (a handle, and a query relative to a folder handle, show what the link points to).
DWORD AttributesByPath(HANDLE folder, const std::wstring& name);

// Gives the open `file` the name `name` (one component) inside `folder`, replacing a file of
// that name when `replace` (a link there is replaced as itself, never followed). The native
// rename call with a root directory: the name is never resolved from the top. 0 or the Win32
// code.
DWORD RenameRelative(HANDLE file, HANDLE folder, const std::wstring& name, bool replace);
