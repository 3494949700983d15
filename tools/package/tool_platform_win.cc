/*
 * Windows implementation of the same services through wide Win32 calls and the C runtime's wide
 * functions, so paths reach the system as given, with no conversion. Errors are read from
 * GetLastError and worded by the tool's own texts first, then by FormatMessageW. ScopedHandle and
 * ScopedFindHandle own the handles, so every return closes them. UnixSeconds turns FILETIME values
 * into seconds since 1970, the same unit the POSIX side reads from stat.
 */
#include <windows.h>
#include <io.h>
#include <sddl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/scoped_handle_win.h"
#include "base/text_helpers.h"
#include "tools/package/interrupt.h"
#include "tools/package/result_text.h"
#include "tools/package/tool_platform.h"


bool ExaminePath(const std::wstring& path, PathFacts& facts) {
  facts = PathFacts();
  // The C runtime's stat refuses a folder written with a trailing separator ("dist\", as
  // "dist/**" leaves it), which names the folder itself; a drive's root keeps its own ("C:\").
  std::wstring trimmed = path;
  // Trailing separators go, except one that follows a drive letter: "C:\" stays, and "dist\"
  // becomes "dist".
  while (trimmed.size() > 1 && IsPathSeparator(trimmed.back()) &&
         trimmed[trimmed.size() - 2] != L':') {
    trimmed.pop_back();
  }
  const bool namedAsFolder = trimmed.size() != path.size();
  struct _stat64 info;
  // The trimmed form is tried first, then the path as it was given.
  if (_wstat64(trimmed.c_str(), &info) != 0 && _wstat64(path.c_str(), &info) != 0) return false;
  // A name that ends in a separator must name a folder, so "file.txt\" is refused.
  if (namedAsFolder && (info.st_mode & _S_IFMT) != _S_IFDIR) return false;
  facts.exists = true;
  facts.isDirectory = (info.st_mode & _S_IFMT) == _S_IFDIR;
  facts.isRegularFile = (info.st_mode & _S_IFMT) == _S_IFREG;
  facts.size = static_cast<uint64_t>(info.st_size);
  facts.modifiedSeconds = static_cast<int64_t>(info.st_mtime);
  return true;
}

std::wstring PathBaseName(const std::wstring& path) {
  std::wstring trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == L'\\' || trimmed.back() == L'/')) {
    trimmed.pop_back();
  }
  // ':' splits too, so "C:name" gives "name"; "a\b\" gives "b".
  const size_t separator = trimmed.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? trimmed : trimmed.substr(separator + 1);
}

std::wstring PathJoin(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  const wchar_t last = folder.back();
  // Joins with '\' unless the folder already ends in either separator.
  return (last == L'\\' || last == L'/') ? folder + name : folder + L"\\" + name;
}

bool MakeFolders(const std::wstring& path) {
  for (size_t separator = path.find_first_of(L"\\/", 1);;
       separator = path.find_first_of(L"\\/", separator + 1)) {
    const std::wstring prefix = path.substr(0, separator);
    // A drive prefix such as "C:" cannot be created and is skipped; every existing prefix is
    // accepted through ERROR_ALREADY_EXISTS.
    const bool isDrive = prefix.size() == 2 && prefix[1] == L':';
    if (!prefix.empty() && !isDrive && !CreateDirectoryW(prefix.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    if (separator == std::wstring::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Succeeds only when the whole path ends up as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to) {
  // MOVEFILE_REPLACE_EXISTING lets the move overwrite an existing `to`; without
  // MOVEFILE_COPY_ALLOWED the move stays on one volume.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console handle, so a redirected stream counts as no
  // terminal.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool ReadEnvironment(const wchar_t* name, std::wstring& value) {
  const wchar_t* text = _wgetenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

std::wstring SystemErrorText(uint32_t code) {
  const std::wstring number = L" (error " + std::to_wstring(code) + L")";
  // The tool's own codes are worded first; every other code goes to the system's message table.
  if (const wchar_t* own = ToolErrorText(code)) return own + number;
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A code the system has no text for gives "System error" with its number.
  std::wstring message = length ? std::wstring(text, length) : L"System error";
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which LocalFree releases.
  if (text) LocalFree(text);
  // The system's texts end in a period and a line break; ours follow on the same line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message + number;
}

// GetLastError is read at once, so this must be called right after the failing call.
std::wstring LastSystemErrorText() { return SystemErrorText(GetLastError()); }

bool CheckReadableFile(const std::wstring& path, std::wstring& reason) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Checked before opening, so a folder gets its own reason rather than the open's error.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    reason = L"is a folder, not a file";
    return false;
  }
  // Sharing every mode lets the file be checked while other programs hold it open.
  ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) {
    reason = LastSystemErrorText();
    return false;
  }
  // A device or pipe that opened by name reports a type other than disk and is refused.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    reason = L"is not a regular file";
    return false;
  }
  return true;
}

std::wstring ExecutablePath() {
  // Starts at MAX_PATH and doubles while the name fills the buffer, since a return equal to the
  // size means the name was cut: 260, 520 and so on up to 33280, where a full buffer gives up with
  // an empty result.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) return path.substr(0, length);
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
}

namespace {

bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Access 0 with FILE_FLAG_BACKUP_SEMANTICS opens folders as well as files and asks only for
  // their identity.
  ScopedHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.valid() && GetFileInformationByHandle(file.get(), &info) != 0;
}

}  // namespace

bool IsSameFile(const std::wstring& first, const std::wstring& second) {
  BY_HANDLE_FILE_INFORMATION a, b;
  // The volume serial and the two halves of the file index together name one file; a path that
  // cannot be opened gives false.
  return FileIdentity(first, a) && FileIdentity(second, b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool IsAbsolutePath(const std::wstring& path) {
  // "C:\x" and "\\server\x" count as absolute; "C:x" and "\x" depend on the current folder or
  // drive and do not.
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
  return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
         (path[1] == L'\\' || path[1] == L'/');
}

bool ExpandFilePattern(const std::wstring& pattern, std::vector<std::wstring>& matches) {
  matches.clear();
  const std::wstring name = PathBaseName(pattern);
  // FindFirstFileW gives bare names, so the pattern's folder part is kept and put back before each
  // match: "dir\*.txt" gives "dir\a.txt".
  const std::wstring folder = pattern.substr(0, pattern.size() - name.size());
  WIN32_FIND_DATAW found;
  ScopedFindHandle find(FindFirstFileW(pattern.c_str(), &found));
  if (!find.valid()) {
    const DWORD error = GetLastError();
    // No match is success with an empty list.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
  }
  do {
    // Folders and reparse points are left out, so a link to a file is not listed either.
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      matches.push_back(folder + found.cFileName);
    }
  } while (FindNextFileW(find.get(), &found));
  // The find order is the file system's, so the list is sorted here by code unit, with letter case
  // affecting the order.
  std::sort(matches.begin(), matches.end());
  return true;
}

bool IsPathSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

namespace {

// FILETIME counts 100 ns steps since 1601-01-01.
int64_t UnixSeconds(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // 11644473600 is the number of seconds from 1601-01-01 to 1970-01-01: 116444736000000000 ticks
  // give 0, and the sub-second part is dropped.
  return static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll;
}

}  // namespace

bool ListFolder(const std::wstring& folder, std::vector<FolderItem>& items, std::wstring& reason) {
  items.clear();
  WIN32_FIND_DATAW found;
  // "folder\*" asks for every item of the folder.
  ScopedFindHandle find(FindFirstFileW(PathJoin(folder, L"*").c_str(), &found));
  if (!find.valid()) {
    reason = LastSystemErrorText();
    return false;
  }
  do {
    const std::wstring name = found.cFileName;
    // continue in a do-while goes to the loop's condition, so FindNextFileW still advances past
    // "." and "..".
    if (name == L"." || name == L"..") continue;
    FolderItem item;
    // nameIsText keeps its default true: the name came from the system as wide text and opens as
    // it is.
    item.name = name;
    // A reparse point is a link whatever else it is: it is resolved before it is followed.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      item.kind = FolderItemKind::Link;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      item.kind = FolderItemKind::Folder;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
      item.kind = FolderItemKind::Other;
    } else {
      item.kind = FolderItemKind::File;
    }
    item.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    item.modifiedSeconds = UnixSeconds(found.ftLastWriteTime);
    items.push_back(std::move(item));
  } while (FindNextFileW(find.get(), &found));
  // FindNextFileW fails both at the end and on error; only ERROR_NO_MORE_FILES means the end.
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    reason = LastSystemErrorText();
    return false;
  }
  return true;
}

bool ResolvePath(const std::wstring& path, std::wstring& resolved, PathFacts& facts,
                 std::wstring& reason) {
  // Opening follows every reparse point on the way; the handle then names the final object.
  ScopedHandle target(CreateFileW(path.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!target.valid()) {
    reason = LastSystemErrorText();
    return false;
  }
  // Grows until the whole name fits: a return that is not below the buffer size is the size
  // needed.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(target.get(), &buffer[0],
                                                   static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      reason = LastSystemErrorText();
      return false;
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length + 1);  // the length asked for, its terminator included
  }
  BY_HANDLE_FILE_INFORMATION info;
  // The facts come from the same handle, so they describe the very object whose name was resolved.
  if (!GetFileInformationByHandle(target.get(), &info)) {
    reason = LastSystemErrorText();
    return false;
  }
  // VOLUME_NAME_DOS gives the name with the "\\?\" prefix.
  resolved = buffer;
  facts = PathFacts();
  facts.exists = true;
  facts.isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Anything that is neither a folder nor a device counts as a regular file; the handle has
  // already followed every reparse point.
  facts.isRegularFile = !facts.isDirectory && !(info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
  facts.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.modifiedSeconds = UnixSeconds(info.ftLastWriteTime);
  return true;
}

bool PathIsWithin(const std::wstring& path, const std::wstring& folder) {
  // CompareStringOrdinal with TRUE ignores case unit by unit; a path shorter than the folder
  // cannot lie within it.
  if (path.size() < folder.size() ||
      CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                           static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  // After the prefix matches, it must end at a separator: "C:\a\b" lies within "C:\A", but "C:\ab"
  // does not.
  return path.size() == folder.size() || (!folder.empty() && IsPathSeparator(folder.back())) ||
         IsPathSeparator(path[folder.size()]);
}

std::wstring FoldNameCase(const std::wstring& name) {
  // The system's invariant upper-case mapping, one UTF-16 unit for one. File systems map each
  // unit by a table of 65536 entries, so a surrogate pair keeps its case whatever the locale
  // functions do with it (Wine's map whole code points).
  std::wstring folded = name;
  // An empty name comes back as it is, with no call to LCMapStringEx.
  if (folded.empty()) return folded;
  const int size = static_cast<int>(folded.size());
  // Input and output are the same length; any other return keeps the name unchanged.
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(), size, &folded[0], size,
                    nullptr, nullptr, 0) != size) {
    return name;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    // Surrogate units are copied back from the input, so a pair is never altered.
    if (name[i] >= 0xD800 && name[i] < 0xE000) folded[i] = name[i];
  }
  return folded;
}

