// How a sign command is split into a program and arguments: no shell, so quoting is ours.
#include "tools/package/sign_command.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const wchar_t* text;
  std::vector<std::wstring> arguments;
  bool writesOut;
};

TEST(SignCommand, SplitsAtBlanksAndKeepsQuotedTextTogether) {
  const SplitCase cases[] = {
      {L"osslsigncode sign -in {in} -out {out}",
       {L"osslsigncode", L"sign", L"-in", L"{in}", L"-out", L"{out}"}, true},
      {L"  signer\t-f  \"C:\\My Certs\\a.pfx\" {in}  ",
       {L"signer", L"-f", L"C:\\My Certs\\a.pfx", L"{in}"}, false},
      {L"s -p 'it''s' -in {in}", {L"s", L"-p", L"its", L"-in", L"{in}"}, false},
      {L"s -n \"\" {in}", {L"s", L"-n", L"", L"{in}"}, false},
      {L"s -n 'say \"hi\"' {in}", {L"s", L"-n", L"say \"hi\"", L"{in}"}, false},
      {L"s C:\\dir\\ {in}", {L"s", L"C:\\dir\\", L"{in}"}, false},
  };
  for (const auto& c : cases) {
    SignCommand command;
    std::wstring error;
    ASSERT_TRUE(ParseSignCommand(c.text, command, error)) << c.text;
    EXPECT_EQ(command.arguments, c.arguments) << c.text;
    EXPECT_EQ(command.writesOut, c.writesOut) << c.text;
  }
}

TEST(SignCommand, RefusesWhatCannotSign) {
  for (const wchar_t* text : {L"", L"   ", L"signer -out {out}", L"signer '{in}", L"s \"{in}"}) {
    SignCommand command;
    std::wstring error;
    EXPECT_FALSE(ParseSignCommand(text, command, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(SignCommand, PathsReplaceThePlaceholdersInsideOneArgumentEach) {
  SignCommand command;
  std::wstring error;
  ASSERT_TRUE(ParseSignCommand(L"dd if={in} of={out} '{in}{in}'", command, error));
  const std::wstring in = L"/tmp/a b;rm -rf x/{out}.exe";
  EXPECT_EQ(SubstituteSignPaths(command, in, L"/o.exe"),
            (std::vector<std::wstring>{L"dd", L"if=" + in, L"of=/o.exe", in + in}));
}

}  // namespace
