#include "tools/package/entry_name.h"

#include <cstdint>

#include "archive/package_format.h"
#include "archive/sfx_archive.h"
#include "tools/package/text_convert.h"

namespace {

constexpr size_t kMaxComponentLength = 255;

// Latin-1 letters fold as Windows folds them for file names: A-Z and the accented capitals.
uint8_t FoldCase(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  return c;
}

}  // namespace

bool CheckEntryName(const std::wstring& name, std::string& latin1, std::wstring& reason) {
  // The reader's own rule first, so that sfxpack never builds a package that the bootstrapper
  // refuses to extract.
  const wchar_t* why = nullptr;
  if (!IsBareFileName(name, &why)) {
    reason = why;
    return false;
  }
  for (wchar_t c : name) {
    if (static_cast<uint32_t>(c) < 0x20 || std::wstring(L"<>\"|?*").find(c) != std::wstring::npos) {
      reason = L"holds a character that Windows does not allow in file names";
      return false;
    }
  }
  // The bootstrapper writes its own files into the same workspace folder: an entry of such a
  // name would be overwritten or would overwrite them, and every run would fail.
  for (const wchar_t* reserved : package_format::kWorkspaceFileNames) {
    std::wstring folded = name;
    std::wstring own = reserved;
    for (auto* text : {&folded, &own}) {
      for (wchar_t& c : *text) c = (c >= L'A' && c <= L'Z') ? c + 32 : c;
    }
    if (folded == own) {
      reason = L"is reserved: the bootstrapper writes its own '" + std::wstring(reserved) +
               L"' into the workspace";
      return false;
    }
  }
  if (name.size() > kMaxComponentLength) {
    reason = L"is longer than 255 characters";
    return false;
  }
  if (!WideToLatin1(name, latin1)) {
    reason = L"holds characters beyond ISO 8859-1, which the package's 8-bit names cannot carry";
    return false;
  }
  return true;
}

int FindRepeatedName(const std::vector<std::string>& latin1Names, int& earlierIndex) {
  std::vector<std::string> folded;
  for (const auto& name : latin1Names) {
    std::string key;
    for (char c : name) key += static_cast<char>(FoldCase(static_cast<uint8_t>(c)));
    for (size_t j = 0; j < folded.size(); ++j) {
      if (folded[j] == key) {
        earlierIndex = static_cast<int>(j);
        return static_cast<int>(folded.size());
      }
    }
    folded.push_back(key);
  }
  return -1;
}
