#include "sfxentry/folder_path.h"

namespace sfxentry {

// Natively a full path starts at "/"; the Windows forms are kept for tests that name them.
bool SplitTargetPath(const std::wstring& path, std::wstring& root,
                     std::vector<std::wstring>& components) {
  if (path.empty() || path[0] != L'/') return SplitFolderPath(path, root, components);
  std::vector<std::wstring> below;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring part = path.substr(start, end - start);
    if (part == L"..") return false;
    if (!part.empty() && part != L".") below.push_back(part);
    start = end + 1;
  }
  root = L"/";
  components = std::move(below);
  return true;
}

}  // namespace sfxentry
