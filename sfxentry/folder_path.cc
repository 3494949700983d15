#include "sfxentry/folder_path.h"

namespace sfxentry {

bool SplitFolderPath(const std::wstring& path, std::wstring& root,
                     std::vector<std::wstring>& components) {
  auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  auto isDrive = [&](size_t at) {
    return path.size() >= at + 3 && path[at + 1] == L':' && isSeparator(path[at + 2]) &&
           ((path[at] >= L'A' && path[at] <= L'Z') || (path[at] >= L'a' && path[at] <= L'z'));
  };
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  // The parts that make the root: "C:"; "", "", server, share; "", "", "?", "C:".
  size_t rootParts = 0;
  if (isDrive(0)) {
    rootParts = 1;
  } else if (path.compare(0, 4, L"\\\\?\\") == 0 && isDrive(4)) {
    rootParts = 4;
  } else if (path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]) && parts.size() >= 4 &&
             !parts[2].empty() && parts[2] != L"?" && parts[2] != L"." && !parts[3].empty()) {
    rootParts = 4;
  } else {
    return false;
  }
  std::wstring madeRoot;
  for (size_t i = 0; i < rootParts; ++i) madeRoot += parts[i] + L"\\";
  std::vector<std::wstring> below;
  for (size_t i = rootParts; i < parts.size(); ++i) {
    if (parts[i] == L"..") return false;
    if (!parts[i].empty() && parts[i] != L".") below.push_back(parts[i]);
  }
  root = std::move(madeRoot);
  components = std::move(below);
  return true;
}

}  // namespace sfxentry
