/*
 * POSIX implementation of the platform services. Each function turns its wide path into a native
 * UTF-8 byte path through Native, calls the C library or the system, and words errno through
 * ErrnoLine or SystemErrorText, which map between error numbers and the Windows codes the io layer
 * reports. ListFolder examines each item through the open listing's descriptor without following
 * links. FoldNameCase uses a C.UTF-8 locale that is created once and kept for the life of the
 * process.
 */
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <glob.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>

#include "base/result_codes.h"
#include "io/file_system.h"
#include "io/utf8_path_posix.h"
#include "tools/package/result_text.h"
#include "tools/package/interrupt.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

std::string Native(const std::wstring& path) {
  std::string utf8;
  // When the exact path conversion fails, the general text conversion is used instead, so the
  // system call still receives a name.
  if (!WidePathToUtf8(path.c_str(), utf8)) utf8 = WideToUtf8(path);
  return utf8;
}

}  // namespace

bool ExaminePath(const std::wstring& path, PathFacts& facts) {
  // Reset first, so that a failed stat leaves `exists` false.
  facts = PathFacts();
  struct stat info;
  // stat follows links, so the facts describe what a link names.
  if (::stat(Native(path).c_str(), &info) != 0) return false;
  facts.exists = true;
  facts.isDirectory = S_ISDIR(info.st_mode);
  facts.isRegularFile = S_ISREG(info.st_mode);
  facts.size = static_cast<uint64_t>(info.st_size);
  facts.modifiedSeconds = static_cast<int64_t>(info.st_mtime);
  return true;
}

std::wstring PathBaseName(const std::wstring& path) {
  // Trailing slashes are dropped before the split: "a/b//" gives "b", and a name without a slash
  // comes back whole.
  std::wstring trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == L'/') trimmed.pop_back();
  const size_t slash = trimmed.find_last_of(L'/');
  return slash == std::wstring::npos ? trimmed : trimmed.substr(slash + 1);
}

std::wstring PathJoin(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  // A slash is added only when the folder lacks one: "out" and "out/" both give "out/x" for "x".
  return folder.back() == L'/' ? folder + name : folder + L"/" + name;
}

bool MakeFolders(const std::wstring& path) {
  const std::string native = Native(path);
  // The search starts at index 1 so that a leading '/' is not split off: for "/a/b" the prefixes
  // made are "/a", then "/a/b".
  for (size_t slash = native.find('/', 1);; slash = native.find('/', slash + 1)) {
    const std::string prefix = native.substr(0, slash);
    // EEXIST is not an error here, but it is also what an existing file returns, so success is
    // settled by the final check.
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info;
  // The final stat decides: a path that exists as a file makes the call false.
  return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReplaceFileWith(const std::wstring& from, const std::wstring& to) {
  // rename replaces `to` in one step, but only within one file system.
  return ::rename(Native(from).c_str(), Native(to).c_str()) == 0;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool ReadEnvironment(const wchar_t* name, std::wstring& value) {
  const char* text = ::getenv(WideToUtf8(name).c_str());
  if (text == nullptr) return false;
  value = Utf8ToWide(text);
  return true;
}

namespace {

// The code every error number without a Windows code of its own maps to.
constexpr uint32_t kSharedCode = 120;

// The C library's text for the number, widened from UTF-8.
std::wstring ErrnoText(int number) {
  return Utf8ToWide(std::system_category().message(number));
}

// "text (error N)" with the Windows code the io layer reports, or "(errno N)" for an error
// number that has none.
std::wstring ErrnoLine(int number) {
  const uint32_t code = Win32CodeFromErrno(number);
  // ENOENT maps to code 2 and gives "... (error 2)"; a number that maps to the shared code shows
  // its own errno, since 120 would not tell which error it was.
  return ErrnoText(number) + (code == kSharedCode ? L" (errno " + std::to_wstring(number)
                                                  : L" (error " + std::to_wstring(code)) + L")";
}

// Codes the io layer sets itself, with no error number behind them: the words Windows has for
// them.
const wchar_t* OwnCodeText(uint32_t code) {
  // Any other code returns null, so the caller goes on to the errno search.
  switch (code) {
    case kErrInvalidHandle: return L"The handle is invalid";
    case kErrHandleEof: return L"Reached the end of the file";
    case kErrNotAFolder: return L"The directory name is invalid";
    case kErrFilenameTooLong: return L"The filename or extension is too long";
    case kErrInvalidName:
      return L"The filename, directory name, or volume label syntax is incorrect";
    default: return nullptr;
  }
}

}  // namespace

// Must run right after the failing call, before anything else can change errno.
std::wstring LastSystemErrorText() { return ErrnoLine(errno); }

std::wstring SystemErrorText(uint32_t code) {
  const std::wstring number = L" (error " + std::to_wstring(code) + L")";
  // Code 120 stands for many error numbers, and only errno can tell which; it is used while it
  // still maps to 120, else a general text is given.
  if (code == kSharedCode) {
    const int last = errno;
    if (last != 0 && Win32CodeFromErrno(last) == kSharedCode) return ErrnoLine(last);
    return L"A system error without a more specific code" + number;
  }
  // The tool's own texts come first, then the io layer's fixed ones, so neither is replaced by an
  // errno text that maps to the same code.
  if (const wchar_t* own = ToolErrorText(code)) return own + number;
  if (const wchar_t* own = OwnCodeText(code)) return own + number;
  // The error number the code came from: the mapping is one to one apart from the shared code.
  for (int candidate = 1; candidate < 256; ++candidate) {
    // Numbers 1 to 255 are tried in order, and the first that maps to the code supplies the text;
    // a code none of them reaches ends as "System error".
    if (Win32CodeFromErrno(candidate) == code) return ErrnoText(candidate) + number;
  }
  return L"System error" + number;
}

bool CheckReadableFile(const std::wstring& path, std::wstring& reason) {
  // Opening proves read access, and fstat then classifies the very file that was opened; O_CLOEXEC
  // keeps the descriptor from being inherited across exec.
  const int descriptor = ::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    reason = LastSystemErrorText();
    return false;
  }
  struct stat info;
  const bool examined = ::fstat(descriptor, &info) == 0;
  // The reason is taken before close, which could change errno.
  if (!examined) reason = LastSystemErrorText();
  ::close(descriptor);
  if (!examined) return false;
  if (S_ISDIR(info.st_mode)) {
    reason = L"is a folder, not a file";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = L"is not a regular file";
    return false;
  }
  return true;
}

std::wstring ExecutablePath() {
  char buffer[4096];
  // readlink writes no terminator, so one byte is held back and the returned length is used
  // directly.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return std::wstring();
  return Utf8ToWide(std::string(buffer, static_cast<size_t>(length)));
}

bool IsSameFile(const std::wstring& first, const std::wstring& second) {
  struct stat a, b;
  // Both sides follow links, so a link and its target count as one file; a path that does not
  // exist gives false.
  return ::stat(Native(first).c_str(), &a) == 0 && ::stat(Native(second).c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Only a leading '/' makes a path absolute here.
bool IsAbsolutePath(const std::wstring& path) { return !path.empty() && path[0] == L'/'; }

bool ExpandFilePattern(const std::wstring& pattern, std::vector<std::wstring>& matches) {
  matches.clear();
  glob_t found;
  const int result = ::glob(Native(pattern).c_str(), 0, nullptr, &found);
  // No match is success with an empty list, not an error.
  if (result == GLOB_NOMATCH) return true;
  if (result != 0) return false;
  for (size_t i = 0; i < found.gl_pathc; ++i) {
    struct stat info;
    // Matching folders and other non-files are dropped; a link counts when it names a regular
    // file.
    if (::stat(found.gl_pathv[i], &info) == 0 && S_ISREG(info.st_mode)) {
      matches.push_back(Utf8ToWide(found.gl_pathv[i]));  // glob sorts by name
    }
  }
  ::globfree(&found);
  return true;
}

bool IsPathSeparator(wchar_t c) { return c == L'/'; }

namespace {

// Lets unique_ptr close the listing on every return.
struct DirCloser {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

FolderItemKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FolderItemKind::File;
  if (S_ISDIR(mode)) return FolderItemKind::Folder;
  // Only the fstatat call with AT_SYMLINK_NOFOLLOW in ListFolder can yield a link mode here.
  if (S_ISLNK(mode)) return FolderItemKind::Link;
  return FolderItemKind::Other;
}

}  // namespace

bool ListFolder(const std::wstring& folder, std::vector<FolderItem>& items, std::wstring& reason) {
  items.clear();
  std::unique_ptr<DIR, DirCloser> listing(::opendir(Native(folder).c_str()));
  if (!listing) {
    reason = LastSystemErrorText();
    return false;
  }
  const int descriptor = ::dirfd(listing.get());
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno before each call lets the
    // check after the loop tell the two apart.
    errno = 0;
    const dirent* found = ::readdir(listing.get());
    if (found == nullptr) break;
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    // Examined through the listing's own descriptor, the link itself and not what it names.
    if (::fstatat(descriptor, found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      reason = Utf8ToWide(name) + L": " + LastSystemErrorText();
      return false;
    }
    FolderItem item;
    item.name = Utf8ToWide(name);
    std::string back;
    // Only a name that was valid UTF-8 converts back to the same bytes; any other name is marked
    // as not text.
    item.nameIsText = WideToUtf8Exact(item.name, back) && back == name;
    item.kind = KindOf(info.st_mode);
    item.size = static_cast<uint64_t>(info.st_size);
    item.modifiedSeconds = static_cast<int64_t>(info.st_mtime);
    items.push_back(std::move(item));
  }
  if (errno != 0) {
    reason = LastSystemErrorText();
    return false;
  }
  return true;
}

bool ResolvePath(const std::wstring& path, std::wstring& resolved, PathFacts& facts,
                 std::wstring& reason) {
  // realpath with a null buffer allocates its result, which the unique_ptr frees; it fails for a
  // path that does not exist, a dangling link included.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(Native(path).c_str(), nullptr), ::free);
  if (!real) {
    reason = LastSystemErrorText();
    return false;
  }
  resolved = Utf8ToWide(real.get());
  // stat follows links, but the resolved path has none left to follow.
  if (!ExaminePath(resolved, facts)) {
    reason = LastSystemErrorText();
    return false;
  }
  return true;
}

bool PathIsWithin(const std::wstring& path, const std::wstring& folder) {
  // A byte-wise prefix test that respects case: "/a/bc" starts with "/a/b" but then fails the
  // component test, since 'c' is not '/'.
  if (path.compare(0, folder.size(), folder) != 0) return false;
  // A folder that ends in '/', such as "/", already ends at a component boundary.
  return path.size() == folder.size() || (!folder.empty() && folder.back() == L'/') ||
         path[folder.size()] == L'/';
}

std::wstring FoldNameCase(const std::wstring& name) {
  // The C.UTF-8 locale's simple case mapping, made once: the process's own locale stays as it
  // is. Windows maps one UTF-16 unit at a time, so characters beyond U+FFFF keep their case.
  static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::wstring folded = name;
  for (wchar_t& c : folded) {
    // Units above U+FFFF are left as they are, matching the one-unit-at-a-time mapping on Windows.
    if (static_cast<uint32_t>(c) > 0xFFFF) continue;
    if (unicode != static_cast<locale_t>(0)) {
      c = static_cast<wchar_t>(::towupper_l(static_cast<wint_t>(c), unicode));
    } else if (c >= L'a' && c <= L'z') {
      c = static_cast<wchar_t>(c - L'a' + L'A');
    }
  }
  return folded;
}

