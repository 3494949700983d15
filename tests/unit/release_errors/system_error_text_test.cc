// The one-line system error texts: the system's words, the code kept, nothing after the text
// that would break a one-line message (a period, CR LF), and the readable-file check's reasons.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/result_codes.h"
#include "support/scratch_folder.h"
#include "tools/package/result_text.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(SystemErrorText, IsTheSystemsOneLineWithTheCode) {
  // Codes the file layer reports for a missing file, a missing folder, a denied access, a full
  // disk, a link in the way, a name too long.
  for (const uint32_t code : {2u, 3u, 5u, 112u, kErrReparsePoint, kErrFilenameTooLong}) {
    const std::wstring text = SystemErrorText(code);
    const std::wstring number = L" (error " + std::to_wstring(code) + L")";
    ASSERT_TRUE(EndsWith(text, number)) << WideToUtf8(text);
    const std::wstring words = text.substr(0, text.size() - number.size());
    EXPECT_FALSE(words.empty()) << code;
    EXPECT_NE(words, L"System error") << "no text of its own for " << code;
    EXPECT_EQ(words.find_first_of(L"\r\n"), std::wstring::npos) << WideToUtf8(text);
    EXPECT_NE(words.back(), L'.') << WideToUtf8(text);
    EXPECT_NE(words.back(), L' ') << WideToUtf8(text);
  }
}

TEST(SystemErrorText, ResultDescriptionsUseItForSystemCodesOnly) {
  EXPECT_EQ(DescribeResult(kErrFileNotFound), WideToUtf8(SystemErrorText(kErrFileNotFound)));
  EXPECT_EQ(DescribeResult(kOk), "0 (success)");
  EXPECT_EQ(DescribeResult(kResultNotAuthentic), "0x2000000b (not authentic)");
  EXPECT_EQ(DescribeResult(kErrInvalidFile), "1006 (not a valid package)");
}

#ifndef _WIN32
TEST(SystemErrorText, NamesTheErrorNumbersBehindTheSharedCode) {
  // Errors without a Windows code of their own share 120; errno, set by the failing call just
  // before the message is made, says which it was.
  struct Case {
    const char* name;
    int errorNumber;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"too many links", EMLINK, L"Too many links (errno 31)"},
      {"an illegal seek", ESPIPE, L"Illegal seek (errno 29)"},
      {"a value too large", EOVERFLOW, L"Value too large for defined data type (errno 75)"},
  };
  for (const Case& c : cases) {
    errno = c.errorNumber;
    EXPECT_EQ(WideToUtf8(SystemErrorText(120)), WideToUtf8(c.expected)) << c.name;
    errno = c.errorNumber;
    EXPECT_EQ(WideToUtf8(LastSystemErrorText()), WideToUtf8(c.expected)) << c.name;
  }
  errno = ENOENT;  // maps to a code of its own: no guess from it
  EXPECT_EQ(WideToUtf8(SystemErrorText(120)),
            "A system error without a more specific code (error 120)");
  errno = ENOENT;
  EXPECT_EQ(WideToUtf8(LastSystemErrorText()), "No such file or directory (error 2)");
}
#endif

TEST(CheckReadableFile, TellsWhyAPathIsNoFileToRead) {
  ScratchFolder scratch;
  scratch.Write("package.exe", {1, 2, 3});
  std::filesystem::create_directory(scratch.Path("folder"));
  struct Case {
    const char* name;
    bool readable;
    std::wstring reason;  // the start of it
  };
  const Case cases[] = {
      {"package.exe", true, L""},
      {"missing.exe", false, SystemErrorText(kErrFileNotFound)},
      {"folder", false, L"is a folder, not a file"},
  };
  for (const Case& c : cases) {
    std::wstring reason;
    EXPECT_EQ(CheckReadableFile(scratch.Wide(c.name), reason), c.readable) << c.name;
    EXPECT_EQ(WideToUtf8(reason), WideToUtf8(c.reason)) << c.name;
  }
}

}  // namespace
