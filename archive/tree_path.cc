/*
 * Checks the relative UTF-8 paths a layout installs. CheckPath splits a path on the separator and
 * hands each component to CheckComponent, which checks in turn: a UTF-8 round trip, forbidden
 * characters, the bootstrapper's bare-name rule and the UTF-16 length. It stops at the first
 * failure, and CheckPath prefixes the component to the reason CheckComponent gives.
 */
#include "archive/tree_path.h"

#include "archive/sfx_archive.h"
#include "base/utf8.h"

namespace tree_path {

namespace {

bool Refuse(const char* text, std::string& reason) {
  reason = text;
  return false;
}

// UTF-16 code units of the text's code points (wchar_t is UTF-32 natively).
size_t Utf16Units(const std::wstring& text) {
  size_t units = 0;
  // A code point above 0xFFFF needs a surrogate pair: U+1F600 counts 2 units, 'a' counts 1.
  for (wchar_t c : text) units += (static_cast<uint32_t>(c) >> 16) != 0 ? 2 : 1;
  return units;
}

}  // namespace

bool CheckComponent(const std::string& component, std::string& reason) {
  const std::wstring wide = Utf8ToWide(component);
  std::string back;
  // Decoding and re-encoding must give back the very same bytes, so any sequence that does not
  // round-trip is refused.
  if (!WideToUtf8Exact(wide, back) || back != component) {
    return Refuse("is not valid UTF-8", reason);
  }
  for (wchar_t c : wide) {
    if (static_cast<uint32_t>(c) < 0x20 || c == 0x7F ||
        std::wstring(L"<>:\"/\\|?*").find(c) != std::wstring::npos) {
      return Refuse("holds a character Windows does not allow in file names (< > : \" / \\ | ? * "
                    "or a control character)",
                    reason);
    }
  }
  // The bootstrapper's rule for bare names: `.`, `..`, a trailing dot or space, device names.
  const wchar_t* why = nullptr;
  if (!IsBareFileName(wide, &why)) {
    reason = WideToUtf8(why);
    return false;
  }
  if (Utf16Units(wide) > kMaxComponentUnits) {
    return Refuse("is longer than 255 UTF-16 units, the longest name Windows creates", reason);
  }
  return true;
}

bool CheckPath(const std::string& path, std::string& reason) {
  if (path.empty()) return Refuse("is empty", reason);
  if (path.size() > kMaxPathBytes) return Refuse("is longer than 4096 bytes", reason);
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(kSeparator, start);
    // For the last component, npos as the count takes the rest of the string.
    const std::string component = path.substr(start, end == std::string::npos ? end : end - start);
    if (component.empty()) {
      // An empty first component means a leading separator. A later one means a doubled or
      // trailing separator: "a/" yields an empty component at start 2.
      return Refuse(start == 0 ? "is not a relative path" : "holds an empty component", reason);
    }
    std::string why;
    if (!CheckComponent(component, why)) {
      reason = "has the component '" + component + "', which " + why;
      return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

}  // namespace tree_path
