/*
 * Builds ordered lists of candidate paths for the bootstrapper and for a stock setup, most of them
 * relative to the running executable, then takes the first that exists as a regular file. The
 * whole list goes back to the caller, so a failure can report every place that was looked at.
 */
#include "tools/package/stub_discovery.h"

#include "tools/package/tool_platform.h"

namespace {

std::wstring FolderOf(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/");
  // A path with no separator lies in the current folder, so "." is returned rather than an empty
  // string.
  return separator == std::wstring::npos ? L"." : path.substr(0, separator);
}

// `fileName` where the installed tool keeps it, then in the build tree.
std::vector<std::wstring> ToolCandidates(const std::wstring& fileName) {
  const std::wstring self = ExecutablePath();
  // With no known executable path there are no tool-relative candidates; FindStockSetup still
  // keeps its stub-folder and out/windows entries.
  if (self.empty()) return {};
  const std::wstring folder = FolderOf(self);
  // For /opt/x/bin/sfxpack: folder /opt/x/bin, parent /opt/x, first candidate
  // /opt/x/share/sfxstub/<fileName>.
  const std::wstring parent = FolderOf(folder);
  return {PathJoin(PathJoin(PathJoin(parent, L"share"), L"sfxstub"), fileName),
          PathJoin(PathJoin(parent, L"windows"), fileName), PathJoin(folder, fileName)};
}

bool FirstFile(const std::vector<std::wstring>& candidates, std::wstring& path) {
  for (const std::wstring& candidate : candidates) {
    PathFacts facts;
    // A folder, or a path that cannot be examined, is passed over rather than accepted.
    if (ExaminePath(candidate, facts) && facts.isRegularFile) {
      path = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

bool FindDefaultStub(std::wstring& path, std::vector<std::wstring>& tried) {
  tried = ToolCandidates(L"sfxstub.exe");
  return FirstFile(tried, path);
}

bool FindStockSetup(const std::wstring& stubPath, const std::wstring& fileName,
                    std::wstring& path, std::vector<std::wstring>& tried) {
  // Keeps the stub path up to and including its last separator; a bare stub name leaves it empty,
  // and then the setup name alone is tried in the current folder.
  const std::wstring stubFolder = stubPath.substr(0, stubPath.size() - PathBaseName(stubPath).size());
  tried = {stubFolder.empty() ? fileName : PathJoin(stubFolder, fileName)};
  std::vector<std::wstring> more = ToolCandidates(fileName);
  // A build tree's output seen from its top, where its scripts run sfxpack.
  more.push_back(PathJoin(PathJoin(L"out", L"windows"), fileName));
  for (const std::wstring& candidate : more) {
    // Only a repeat of the first entry is dropped, as when the stub itself sits in one of the tool
    // folders.
    if (candidate != tried[0]) tried.push_back(candidate);
  }
  return FirstFile(tried, path);
}
