/*
 * Converts wide text to Latin-1 one code unit per byte, and widens Latin-1 to UTF-8 byte by byte.
 */
#include "tools/package/text_convert.h"

#include <cstdint>

bool WideToLatin1(const std::wstring& text, std::string& latin1) {
  latin1.clear();
  for (wchar_t c : text) {
    const uint32_t unit = static_cast<uint32_t>(c);
    // On failure `latin1` keeps whatever was converted before the refused character.
    if (unit == 0 || unit > 0xFF) return false;
    latin1 += static_cast<char>(unit);
  }
  return true;
}

std::string Latin1ToUtf8(const std::string& latin1) {
  std::string out;
  for (char c : latin1) AppendUtf8(static_cast<uint8_t>(c), out);
  return out;
}
