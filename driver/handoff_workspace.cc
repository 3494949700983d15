// Recognises the suite edition's package by the descriptor files unpacked into the workspace.
#include <windows.h>

#include "driver/handoff.h"
#include "driver/text_helpers.h"

namespace {

class ScopedFind {
 public:
  explicit ScopedFind(HANDLE find) : find_(find) {}
  ~ScopedFind() {
    if (find_ == INVALID_HANDLE_VALUE) return;
    const DWORD lastError = GetLastError();
    FindClose(find_);
    SetLastError(lastError);
  }
  ScopedFind(const ScopedFind&) = delete;
  ScopedFind& operator=(const ScopedFind&) = delete;
  bool found() const { return find_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE find_;
};

// The name of the first entry matching `pattern` in `folder`, in the file system's order.
bool FindFirstName(const std::wstring& folder, const wchar_t* pattern, std::wstring& name) {
  WIN32_FIND_DATAW data{};
  ScopedFind find(FindFirstFileW(JoinPath(folder, pattern).c_str(), &data));
  if (!find.found()) return false;
  name = data.cFileName;
  return true;
}

bool EqualIgnoringCase(const std::wstring& a, const wchar_t* b) {
  return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool WorkspaceHoldsSuiteDescriptor(const std::wstring& workspace) {
  std::wstring name;
  if (!FindFirstName(workspace, L"part-prg*.zpv", name)) return false;
  // Only the first descriptor counts: a package that carries another edition's descriptor first
  // is not the suite edition's, even when "prod-zlt.zpv" is there too.
  if (!FindFirstName(workspace, L"prod-*.zpv", name)) return false;
  return EqualIgnoringCase(name, L"prod-zlt.zpv");
}
