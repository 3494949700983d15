// The folder walk of Windows (FindFirstFileW, reparse points resolved by the final path of a
// handle), run under Wine. There a host symbolic link to a folder
// stands in for a junction or a folder symbolic link: Wine lists it as a reparse point, as
// Windows does. (Wine lists a host link to a file as the file itself, where Windows marks a file
// symbolic link as a reparse point too; so only folder links are staged here.)
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/common/host_commands.h"
#include "support/scratch_folder.h"
#include "tools/package/text_convert.h"
#include "tools/package/tree_inputs.h"

namespace {

class TreeInputsWinTest : public testing::Test {
 protected:
  void MakeFolder(const std::wstring& name) {
    ASSERT_TRUE(CreateDirectoryW(scratch_.File(name).c_str(), nullptr)) << GetLastError();
  }
  void MakeFile(const std::wstring& name) {
    const std::wstring path = scratch_.File(name);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(file, "abc", 3, &written, nullptr);
    CloseHandle(file);
  }
  // A link to a folder: a host link under Wine, a folder symbolic link on Windows.
  bool LinkFolder(const std::wstring& target, const std::wstring& link) {
    const std::wstring linkPath = scratch_.File(link);
    if (e2e::MakeHostLink(scratch_.File(target), linkPath)) return true;
    return CreateSymbolicLinkW(linkPath.c_str(), scratch_.File(target).c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged */) != 0 &&
           (GetFileAttributesW(linkPath.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  }

  bool Expand(const std::vector<std::wstring>& arguments, TreeInputs& inputs,
              PackageError& error) {
    TreeInputRequest request;
    request.arguments = arguments;
    request.baseFolder = scratch_.Wide();
    request.readStandardInput = [] { return std::string(); };
    return ExpandTreeInputs(request, inputs, error);
  }

  ScratchFolder scratch_;
};

TEST_F(TreeInputsWinTest, LinksAreFollowedInsideTheFolderAndRefusedLeadingOutOrBack) {
  for (const wchar_t* name : {L"tree", L"tree\\sub", L"tree\\\u65e5\u672c", L"tree\\empty",
                              L"outside", L"leaks", L"loop", L"loop\\inner"}) {
    MakeFolder(name);
  }
  for (const wchar_t* name : {L"tree\\a.txt", L"tree\\sub\\b.txt",
                              L"tree\\\u65e5\u672c\\\u8a2d\u5b9a.txt", L"outside\\secret.txt",
                              L"loop\\inner\\c.txt"}) {
    MakeFile(name);
  }
  if (!LinkFolder(L"tree\\sub", L"tree\\inside") || !LinkFolder(L"outside", L"leaks\\out") ||
      !LinkFolder(L"loop", L"loop\\inner\\up")) {
    GTEST_SKIP() << "no folder links can be made here";
  }

  TreeInputs inputs;
  PackageError error;
  ASSERT_TRUE(Expand({L"tree"}, inputs, error)) << WideToUtf8(error.detail);
  std::vector<std::string> paths;
  for (const auto& file : inputs.files) paths.push_back(file.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"tree/a.txt", "tree/inside/b.txt", "tree/sub/b.txt",
                                              "tree/\xE6\x97\xA5\xE6\x9C\xAC/"
                                              "\xE8\xA8\xAD\xE5\xAE\x9A.txt"}));
  EXPECT_EQ(inputs.emptyFolders, std::vector<std::string>{"tree/empty"});
  EXPECT_EQ(inputs.files[0].size, 3u);

  const struct {
    const wchar_t* argument;
    const char* part;
  } refusals[] = {
      {L"leaks", "outside the folder"},
      {L"loop", "(a loop)"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(WideToUtf8(c.argument));
    EXPECT_FALSE(Expand({c.argument}, inputs, error));
    EXPECT_EQ(error.kind, PackageErrorKind::BadInput);
    EXPECT_NE(WideToUtf8(error.detail).find(c.part), std::string::npos)
        << WideToUtf8(error.detail);
  }
}

}  // namespace
