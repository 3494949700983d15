// The few operating-system services sfxpack needs besides the core's CUFile, one
// implementation file per platform (tool_platform_posix.cc, tool_platform_win.cc).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PathFacts {
  bool exists = false;
  bool isDirectory = false;
  bool isRegularFile = false;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;  // since 1970-01-01 00:00 UTC
};

// False (with `facts.exists` false) when the path cannot be examined.
bool ExaminePath(const std::wstring& path, PathFacts& facts);

// The last component of a path, as this platform separates them.
std::wstring PathBaseName(const std::wstring& path);

// `folder` and `name` joined with this platform's separator.
std::wstring PathJoin(const std::wstring& folder, const std::wstring& name);

// Creates the folder and any missing parents; true when it exists afterwards.
bool MakeFolders(const std::wstring& path);

// Moves `from` over `to`, replacing it.
bool ReplaceFileWith(const std::wstring& from, const std::wstring& to);

// True when the standard error stream is an interactive terminal.
bool StandardErrorIsTerminal();

// The running sfxpack's own file, or empty.
std::wstring ExecutablePath();

// The variable's value; false when it is not set.
bool ReadEnvironment(const wchar_t* name, std::wstring& value);

// The last system error (errno; GetLastError) as one line for a message: the system's own text
// with its number, "No such file or directory (error 2)". The number is the Windows code the io
// layer reports, or on POSIX "(errno N)" for an error that has no code of its own there.
std::wstring LastSystemErrorText();

// The same for a code in the Windows numbering the io layer reports (CUFile::LastError,
// CFolder::LastError): "Access denied (error 5)", with the text FormatMessageW gives on Windows
// and the C library's for the matching error number on POSIX. On POSIX several errors share
// code 120; its text is then errno's when errno is one of them (messages are made right after
// the failing call), else a general one.
std::wstring SystemErrorText(uint32_t code);

// True when `path` names a regular file this process can open for reading; otherwise false with
// the reason ("No such file or directory (error 2)", "is a folder, not a file").
bool CheckReadableFile(const std::wstring& path, std::wstring& reason);

// True when both paths exist and name the same file (device and inode; volume and file index).
bool IsSameFile(const std::wstring& first, const std::wstring& second);

// True for a path that does not depend on the current folder ("/x"; "C:\\x", "\\\\server\\x").
bool IsAbsolutePath(const std::wstring& path);

// The regular files matching `pattern` (wildcards * and ? in its last component), sorted by
// name. False when the pattern's folder cannot be read.
bool ExpandFilePattern(const std::wstring& pattern, std::vector<std::wstring>& matches);

// Whether `c` separates path components here ('/'; on Windows '\' too).
bool IsPathSeparator(wchar_t c);

// One item of a folder as it is listed: a link is not followed. On Windows every reparse
// point (a symbolic link, a junction, a mount point) is a link.
enum class FolderItemKind { File, Folder, Link, Other };

struct FolderItem {
  std::wstring name;
  FolderItemKind kind = FolderItemKind::Other;
  // False when the name's bytes are not valid UTF-8 (POSIX names are bytes): `name` then only
  // approximates it and the item cannot be opened by it.
  bool nameIsText = true;
  uint64_t size = 0;            // a file's length
  int64_t modifiedSeconds = 0;  // since 1970-01-01 00:00 UTC
};

// The items of `folder` except "." and "..", in no particular order. False with the system's
// reason when the folder cannot be read.
bool ListFolder(const std::wstring& folder, std::vector<FolderItem>& items, std::wstring& reason);

// `path` with every link on the way resolved (realpath; GetFinalPathNameByHandleW), so that
// two names of one folder compare equal, and the facts of what it names (on Windows read from
// the same handle). False with the system's reason when a link leads nowhere or the path
// cannot be read.
bool ResolvePath(const std::wstring& path, std::wstring& resolved, PathFacts& facts,
                 std::wstring& reason);

// True when the resolved `path` is `folder` or lies under it (whole components; letter case
// ignored on Windows, as its file systems do).
bool PathIsWithin(const std::wstring& path, const std::wstring& folder);

// `name` with its letters mapped to upper case as Windows maps them when it compares file
// names (one character at a time, characters beyond U+FFFF unchanged), so that two names equal
// after it are one file on Windows.
std::wstring FoldNameCase(const std::wstring& name);

// How a program run by sfxpack (the code signer, tools/package/signer_process.h) ended.
enum class ProgramEnd {
  Exited,       // by itself: its exit code is given
  TimedOut,     // still running after the time limit: it was ended
  Interrupted,  // an interrupt arrived while it ran (tools/interrupt.h): it was ended
};

