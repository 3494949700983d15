#include "tools/package/stub_discovery.h"

#include "tools/package/tool_platform.h"

namespace {

std::wstring FolderOf(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? L"." : path.substr(0, separator);
}

}  // namespace

bool FindDefaultStub(std::wstring& path, std::vector<std::wstring>& tried) {
  tried.clear();
  const std::wstring self = ExecutablePath();
  if (self.empty()) return false;
  const std::wstring folder = FolderOf(self);
  const std::wstring parent = FolderOf(folder);
  tried = {PathJoin(PathJoin(PathJoin(parent, L"share"), L"sfxstub"), L"sfxstub.exe"),
           PathJoin(PathJoin(parent, L"windows"), L"sfxstub.exe"),
           PathJoin(folder, L"sfxstub.exe")};
  for (const std::wstring& candidate : tried) {
    PathFacts facts;
    if (ExaminePath(candidate, facts) && facts.isRegularFile) {
      path = candidate;
      return true;
    }
  }
  return false;
}
