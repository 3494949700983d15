#include "io/folder.h"
#include "sfxentry/entry_steps.h"
#include "sfxentry/sfxentry.h"
#include "sfxentry/staged_file.h"

namespace sfxentry {

// Another process may have planted anything under the first temporary name (a link to a file
// of its choice); that is never written through or deleted, the next name is tried instead.
std::wstring TemporaryName(const std::wstring& name, int attempt) {
  const std::wstring suffix = L".sfxentry-partial";
  return attempt == 0 ? name + suffix : name + L"~" + std::to_wstring(attempt) + suffix;
}

int WriteIntoFolder(CFolder& folder, const std::wstring& name, const uint8_t* data,
                    uint32_t length, uint32_t& error) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    if (folder.WriteChildFileReplacing(name, TemporaryName(name, attempt), data, length)) {
      error = kOk;
      return SFXENTRY_OK;
    }
    error = folder.LastError();
    if (error != kErrAlreadyExists) break;
  }
  return SFXENTRY_E_WRITE;
}

int WriteFileReplacing(const std::wstring& target, const uint8_t* data, uint32_t length) {
  const size_t separator = target.find_last_of(L"/\\");
  std::wstring folderPath = L".";
  if (separator != std::wstring::npos) {
    // A root keeps its separator ("C:\", "/"); any other folder loses it.
    const bool root = separator == 0 || (separator == 2 && target[1] == L':');
    folderPath = target.substr(0, root ? separator + 1 : separator);
  }
  const std::wstring name = separator == std::wstring::npos ? target : target.substr(separator + 1);
  CFolder folder;
  if (!folder.Hold(folderPath.c_str())) return SFXENTRY_E_WRITE;
  uint32_t error = 0;
  return WriteIntoFolder(folder, name, data, length, error);
}

}  // namespace sfxentry
