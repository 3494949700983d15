#include "archive/entry_path.h"

#include "driver/text_helpers.h"

std::wstring EntryTargetPath(const std::wstring& folder, const std::wstring& name) {
  return JoinPath(folder, name.c_str());
}
