#include "archive/sfx_archive.h"

// A package that is only digest-closed carries no signature, so its entry names are outside
// input: none may leave the target folder or name an alternate data stream.
bool IsBareFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(L"\\/:") == std::wstring::npos;
}
