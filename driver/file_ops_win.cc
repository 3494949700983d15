#include "driver/file_ops.h"

#include <windows.h>

#include "driver/scoped_handle.h"
#include "driver/text_helpers.h"

namespace {

void SystemSleep(uint32_t milliseconds) { Sleep(milliseconds); }

RetrySleepFunction g_retrySleep = SystemSleep;

template <typename Attempt>
bool Retry(Attempt attempt) {
  for (int i = 0; i < kFileRetryAttempts; ++i) {
    if (attempt()) return true;
    g_retrySleep(kFileRetryPauseMs);
  }
  return false;
}

// The search path with its last component (after the last backslash) replaced by `name`.
std::wstring ReplaceLastComponent(const std::wstring& searchPath, const wchar_t* name) {
  const size_t slash = searchPath.rfind(L'\\');
  return (slash == std::wstring::npos ? std::wstring() : searchPath.substr(0, slash + 1)) + name;
}

bool IsDotName(const wchar_t* name) {
  return (name[0] == L'.' && name[1] == L'\0') ||
         (name[0] == L'.' && name[1] == L'.' && name[2] == L'\0');
}

bool FindFirstName(const std::wstring& folder, const wchar_t* pattern, std::wstring* name) {
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(FindFirstFileW(JoinPath(folder, pattern).c_str(), &data));
  if (!find.valid()) return false;
  if (name) *name = data.cFileName;
  return true;
}

}  // namespace

ScopedRetrySleep::ScopedRetrySleep(RetrySleepFunction sleep) : previous_(g_retrySleep) {
  g_retrySleep = sleep;
}

ScopedRetrySleep::~ScopedRetrySleep() { g_retrySleep = previous_; }

bool CopyFileWithRetry(const std::wstring& existing, const std::wstring& target) {
  return Retry([&] { return CopyFileW(existing.c_str(), target.c_str(), FALSE) != FALSE; });
}

bool DeleteFileWithRetry(const std::wstring& path) {
  return Retry([&] { return DeleteFileW(path.c_str()) != FALSE; });
}

uint32_t DeleteFolder(const std::wstring& path, const wchar_t* pattern, bool descend) {
  uint32_t result = 0;
  WIN32_FIND_DATAW folderData;
  ScopedFindHandle folders(FindFirstFileW(path.c_str(), &folderData));
  if (!folders.valid()) return 0;
  do {
    if (!(folderData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    const std::wstring folder = ReplaceLastComponent(path, folderData.cFileName);
    const std::wstring search = JoinPath(folder, pattern);
    WIN32_FIND_DATAW entry;
    ScopedFindHandle entries(FindFirstFileW(search.c_str(), &entry));
    if (entries.valid()) {
      do {
        if (IsDotName(entry.cFileName)) continue;
        const std::wstring entryPath = ReplaceLastComponent(search, entry.cFileName);
        if (descend && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          const uint32_t nested = DeleteFolder(entryPath, pattern, descend);
          if (nested != 0) result = nested;
        } else {
          DeleteFileWithRetry(entryPath);
        }
      } while (FindNextFileW(entries.get(), &entry));
    }
    if (!RemoveDirectoryW(folder.c_str())) result = GetLastError();
  } while (FindNextFileW(folders.get(), &folderData));
  return result;
}

bool HasPartFile(const std::wstring& folder) {
  return FindFirstName(folder, L"part-prg*.zpv", nullptr);
}

bool FindProductDescriptor(const std::wstring& folder, std::wstring* name) {
  return FindFirstName(folder, L"prod-*.zpv", name);
}
