/*
 * Checks WidePathToUtf8 against a table of wide strings. The table covers ASCII, empty input, and
 * the edges of the two-, three- and four-byte encodings. It includes a code point above 0xFFFF
 * held in one wchar_t and the same point as a surrogate pair (0xD83D, 0xDE00 give 0x1F600). Lone,
 * reversed or unpaired surrogates and 0x110000 must report failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/utf8_path_posix.h"

namespace {

TEST(WidePathToUtf8, EncodesCodePointsAndSurrogatePairs) {
  const struct {
    std::wstring wide;
    bool ok;
    std::string utf8;
  } cases[] = {
      {L"/tmp/a.bin", true, "/tmp/a.bin"},
      {L"", true, ""},
      {L"\u00e9", true, "\xC3\xA9"},
      {L"\u07ff\u0800", true, "\xDF\xBF\xE0\xA0\x80"},
      {L"\uffff", true, "\xEF\xBF\xBF"},
      {std::wstring(1, static_cast<wchar_t>(0x1F600)), true, "\xF0\x9F\x98\x80"},
      {std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}, true,
       "\xF0\x9F\x98\x80"},
      {std::wstring(1, static_cast<wchar_t>(0x10FFFF)), true, "\xF4\x8F\xBF\xBF"},
      {std::wstring{L'a', static_cast<wchar_t>(0xD83D)}, false, ""},
      {std::wstring{static_cast<wchar_t>(0xDE00), L'a'}, false, ""},
      {std::wstring{static_cast<wchar_t>(0xD83D), L'a'}, false, ""},
      {std::wstring(1, static_cast<wchar_t>(0x110000)), false, ""},
  };
  for (const auto& c : cases) {
    // Seeded with text so a passing case proves the output was overwritten; failed cases leave it
    // unchecked.
    std::string out = "stale";
    EXPECT_EQ(c.ok, WidePathToUtf8(c.wide.c_str(), out)) << c.utf8;
    if (c.ok) {
      EXPECT_EQ(c.utf8, out);
    }
  }
}

}  // namespace
