#include <gtest/gtest.h>

#include "tools/cli/cli_options.h"
#include "tools/package/entry_name.h"
#include "tools/package/text_convert.h"

namespace {

TEST(EntryName, AcceptsOnlyNamesWindowsWritesIntoTheWorkspaceItself) {
  struct Case {
    const wchar_t* name;
    bool accepted;
  };
  const Case cases[] = {
      {L"setup.exe", true},     {L"Data 1.cab", true},     {L"caf\u00e9.txt", true},
      {L".hidden", true},       {L"CONSOLE.txt", true},    {L"COM10", true},
      {L"", false},             {L".", false},             {L"..", false},
      {L"a/b", false},          {L"a\\b", false},          {L"c:evil", false},
      {L"file:stream", false},  {L"what?.txt", false},     {L"tab\there", false},
      {L"trailing.", false},    {L"trailing ", false},     {L"CON", false},
      {L"nul.txt", false},      {L"Com1.log", false},      {L"lpt9", false},
      {L"\u4e2d.txt", false},   {L"euro\u20ac", false},
  };
  for (const auto& c : cases) {
    std::string latin1;
    std::wstring reason;
    EXPECT_EQ(CheckEntryName(c.name, latin1, reason), c.accepted)
        << WideToUtf8(c.name) << ": " << WideToUtf8(reason);
  }
  std::string latin1;
  std::wstring reason;
  EXPECT_FALSE(CheckEntryName(std::wstring(256, L'a'), latin1, reason));
}

TEST(EntryName, StoresLatin1BytesTheReaderWidensBack) {
  std::string latin1;
  std::wstring reason;
  ASSERT_TRUE(CheckEntryName(L"caf\u00e9.txt", latin1, reason));
  EXPECT_EQ(latin1, "caf\xe9.txt");
}

TEST(EntryName, RepeatsAreFoundIgnoringLetterCase) {
  int earlier = -1;
  EXPECT_EQ(FindRepeatedName({"a.txt", "b.txt", "c.txt"}, earlier), -1);
  EXPECT_EQ(FindRepeatedName({"setup.exe", "data.cab", "SETUP.EXE"}, earlier), 2);
  EXPECT_EQ(earlier, 0);
  EXPECT_EQ(FindRepeatedName({"\xc9t\xe9", "\xe9t\xe9"}, earlier), 1);  // Été / été
}

TEST(CliOptions, ParsesLongShortInlineAndPositionalArguments) {
  const std::vector<OptionSpec> specs = {
      {L"name", 0, true}, {L"output", L'o', true}, {L"json", 0, false}};
  ParsedOptions parsed;
  std::wstring error;
  ASSERT_TRUE(ParseOptions({L"a", L"--name", L"N", L"-oOUT", L"--json", L"--name=M", L"--",
                            L"--json", L"-"},
                           specs, parsed, error))
      << WideToUtf8(error);
  EXPECT_EQ(parsed.Value(L"name"), L"M");
  EXPECT_EQ(parsed.Value(L"output"), L"OUT");
  EXPECT_TRUE(parsed.Has(L"json"));
  EXPECT_EQ(parsed.positional, (std::vector<std::wstring>{L"a", L"--json", L"-"}));
}

TEST(CliOptions, RefusesWhatItCannotRead) {
  const std::vector<OptionSpec> specs = {{L"name", 0, true}, {L"json", 0, false}};
  const std::vector<std::vector<std::wstring>> bad = {
      {L"--unknown"}, {L"-x"}, {L"--name"}, {L"--json=yes"}};
  for (const auto& arguments : bad) {
    ParsedOptions parsed;
    std::wstring error;
    EXPECT_FALSE(ParseOptions(arguments, specs, parsed, error)) << WideToUtf8(arguments[0]);
    EXPECT_FALSE(error.empty());
  }
}

TEST(CliOptions, NumbersMustBeWholeAndInRange) {
  unsigned long value = 0;
  EXPECT_TRUE(ParseBoundedNumber(L"2", 0, 2, value));
  EXPECT_EQ(value, 2u);
  for (const wchar_t* text : {L"", L"3", L"-1", L"1x", L"99999999999"}) {
    EXPECT_FALSE(ParseBoundedNumber(text, 0, 2, value)) << WideToUtf8(text);
  }
}

TEST(CliOptions, ByteSizesTakeBinarySuffixesWithinTheirRange) {
  const std::pair<const wchar_t*, uint64_t> good[] = {
      {L"1", 1}, {L"4096", 4096}, {L"16k", 16u << 10}, {L"4M", 4u << 20}, {L"256m", 256u << 20},
      {L"1G", 1u << 30}};
  for (const auto& [text, expected] : good) {
    uint64_t bytes = 7;
    EXPECT_TRUE(ParseByteSize(text, 1, 1u << 30, bytes)) << WideToUtf8(text);
    EXPECT_EQ(bytes, expected) << WideToUtf8(text);
  }
  for (const wchar_t* text : {L"", L"0", L"M", L"4X", L"4MB", L"-1", L"1.5M", L"2G",
                              L"1073741825", L"99999999999999G"}) {
    uint64_t bytes = 7;
    EXPECT_FALSE(ParseByteSize(text, 1, 1u << 30, bytes)) << WideToUtf8(text);
    EXPECT_EQ(bytes, 7u);
  }
}

TEST(CliOptions, EntryTimesFillThe32Bits) {
  const std::pair<const wchar_t*, uint32_t> good[] = {
      {L"0", 0}, {L"1700000000", 1700000000}, {L"4294967295", 0xFFFFFFFF}, {L"0000000042", 42}};
  for (const auto& [text, expected] : good) {
    uint32_t seconds = 7;
    EXPECT_TRUE(ParseEntryTime(text, seconds)) << WideToUtf8(text);
    EXPECT_EQ(seconds, expected);
  }
  for (const wchar_t* text : {L"", L"4294967296", L"99999999999999999999999", L"-1", L"1.5",
                              L" 1", L"1e9"}) {
    uint32_t seconds = 7;
    EXPECT_FALSE(ParseEntryTime(text, seconds)) << WideToUtf8(text);
    EXPECT_EQ(seconds, 7u);
  }
}

TEST(TextConvert, Utf8RoundTripsAndMalformedBytesBecomeReplacements) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
  EXPECT_EQ(Utf8ToWide("a\xff" "b"), L"a\ufffdb");
  EXPECT_EQ(Utf8ToWide("\xc3"), L"\ufffd");
  EXPECT_EQ(Utf8ToWide("\xc0\xaf"), L"\ufffd");  // overlong '/'
}

}  // namespace
