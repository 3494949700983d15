// The package's descriptor files that make it the suite's, found by name in the workspace.
#include <windows.h>

#include "base/scoped_handle_win.h"
#include "base/text_helpers.h"
#include "handoff/handoff.h"

namespace {

bool FindFirstName(const std::wstring& folder, const wchar_t* pattern, std::wstring* name) {
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(FindFirstFileW(JoinPath(folder, pattern).c_str(), &data));
  if (!find.valid()) return false;
  if (name) *name = data.cFileName;
  return true;
}

}  // namespace

bool HasPartFile(const std::wstring& folder) {
  return FindFirstName(folder, L"part-prg*.zpv", nullptr);
}

bool FindProductDescriptor(const std::wstring& folder, std::wstring* name) {
  return FindFirstName(folder, L"prod-*.zpv", name);
}
