// Two destinations are one file on Windows when their names are equal after its case mapping:
// the same table natively (the C.UTF-8 locale) and under Wine (the system's mapping).
#include <gtest/gtest.h>

#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

TEST(NameCase, NamesEqualAfterWindowsCaseMappingFoldTogether) {
  const struct {
    const char* first;
    const char* second;
    bool same;
  } cases[] = {
      {"Setup.EXE", "setup.exe", true},
      {"\xC3\x84.txt", "\xC3\xA4.txt", true},                     // Ä, ä
      {"\xC3\xBF", "\xC5\xB8", true},                             // ÿ, Ÿ (outside Latin-1)
      {"\xCE\xA3\xCE\xB9", "\xCF\x83\xCE\x99", true},             // Σι, σΙ
      {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\x9F\xD0\xA0\xD0\x98", true},  // При, ПРИ
      {"stra\xC3\x9F" "e", "STRASSE", false},  // ß has no one-letter capital
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false},  // U+10400, U+10428: beyond U+FFFF
      {"a.txt", "b.txt", false},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", true},  // no case at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    const std::wstring first = FoldNameCase(Utf8ToWide(c.first));
    const std::wstring second = FoldNameCase(Utf8ToWide(c.second));
    EXPECT_EQ(first == second, c.same);
    EXPECT_EQ(first.size(), Utf8ToWide(c.first).size());  // one unit for one
  }
}

}  // namespace
