#include "archive/entry_path.h"

// Natively (tests, the package tool on Linux) the folder is a POSIX path, where a backslash
// would become part of the file name.
std::wstring EntryTargetPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  std::wstring path = folder;
  if (path.back() != L'/') path.push_back(L'/');
  return path + name;
}
