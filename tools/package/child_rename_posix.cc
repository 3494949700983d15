#include <stdio.h>

#include <cerrno>

#include "io/file_system.h"
#include "io/utf8_path_posix.h"
#include "tools/package/child_rename.h"

uint32_t RenameChildFile(CFolder& folder, const std::wstring& from, const std::wstring& to) {
  std::string utf8From;
  std::string utf8To;
  if (!folder.IsHeld()) return kErrInvalidHandle;
  if (from.find_first_of(L"/\\") != std::wstring::npos ||
      to.find_first_of(L"/\\") != std::wstring::npos || !WidePathToUtf8(from.c_str(), utf8From) ||
      !WidePathToUtf8(to.c_str(), utf8To)) {
    return kErrInvalidName;
  }
  // renameat moves directory entries: a link under either name is never followed.
  const int at = static_cast<int>(folder.NativeHandle());
  if (renameat(at, utf8From.c_str(), at, utf8To.c_str()) != 0) return Win32CodeFromErrno(errno);
  return kOk;
}
