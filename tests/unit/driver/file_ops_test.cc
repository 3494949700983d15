#include "driver/file_ops.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "e2e/common/file_helpers.h"
#include "e2e/common/scoped_temp_folder.h"

namespace {

std::vector<uint32_t> g_pauses;
void RecordPause(uint32_t milliseconds) { g_pauses.push_back(milliseconds); }

class FileOpsTest : public ::testing::Test {
 protected:
  FileOpsTest() : sleep_(RecordPause) { g_pauses.clear(); }
  std::wstring Make(const std::wstring& name, const std::string& bytes = "x") {
    const std::wstring path = dir_.Join(name);
    EXPECT_TRUE(e2e::WriteTextFile(path, bytes));
    return path;
  }
  std::wstring MakeFolder(const std::wstring& name) {
    const std::wstring path = dir_.Join(name);
    EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    return path;
  }

  ScopedRetrySleep sleep_;
  e2e::ScopedTempFolder dir_;
};

TEST_F(FileOpsTest, CopyOverwritesAndStopsAtTheFirstSuccess) {
  const std::wstring from = Make(L"from", "new");
  const std::wstring to = Make(L"to", "old contents");
  EXPECT_TRUE(CopyFileWithRetry(from, to));
  std::string bytes;
  ASSERT_TRUE(e2e::ReadWholeFile(to, &bytes));
  EXPECT_EQ(bytes, "new");
  EXPECT_TRUE(g_pauses.empty());
}

TEST_F(FileOpsTest, RetriesTenTimesWithAPauseAfterEachFailure) {
  EXPECT_FALSE(CopyFileWithRetry(dir_.Join(L"missing"), dir_.Join(L"to")));
  EXPECT_EQ(g_pauses, std::vector<uint32_t>(10, 200));

  g_pauses.clear();
  const std::wstring busy = Make(L"busy");
  HANDLE open = CreateFileW(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileWithRetry(busy));
  CloseHandle(open);
  EXPECT_EQ(g_pauses.size(), 10u);
  EXPECT_TRUE(e2e::FileExists(busy));
  EXPECT_TRUE(DeleteFileWithRetry(busy));
  EXPECT_FALSE(e2e::FileExists(busy));
}

TEST_F(FileOpsTest, DeleteFolderRemovesTheFilesAndThenTheFolder) {
  const std::wstring ws = MakeFolder(L"ws");
  Make(L"ws\\setup.ovr");
  Make(L"ws\\entry.bin");
  EXPECT_EQ(DeleteFolder(ws, L"*.*", false), 0u);
  EXPECT_FALSE(e2e::FileExists(ws));
  EXPECT_TRUE(g_pauses.empty());
  EXPECT_EQ(DeleteFolder(dir_.Join(L"does-not-exist"), L"*.*", false), 0u);
}

TEST_F(FileOpsTest, DeleteFolderLeavesWhatItMayNotTouchAndReportsTheRemoval) {
  const struct {
    const char* what;
    bool subfolder, readOnlyFile, descend;
    uint32_t expected;
    bool folderGone;
  } cases[] = {
      {"subfolder without descent", true, false, false, ERROR_DIR_NOT_EMPTY, false},
      {"subfolder with descent", true, false, true, 0, true},
      {"read-only file", false, true, false, ERROR_DIR_NOT_EMPTY, false},
  };
  for (const auto& c : cases) {
    e2e::ScopedTempFolder dir;
    const std::wstring ws = dir.Join(L"ws");
    ASSERT_TRUE(CreateDirectoryW(ws.c_str(), nullptr));
    ASSERT_TRUE(e2e::WriteTextFile(ws + L"\\plain", "x"));
    if (c.subfolder) {
      ASSERT_TRUE(CreateDirectoryW((ws + L"\\sub").c_str(), nullptr));
      ASSERT_TRUE(e2e::WriteTextFile(ws + L"\\sub\\inner", "x"));
    }
    if (c.readOnlyFile) {
      ASSERT_TRUE(e2e::WriteTextFile(ws + L"\\locked", "x"));
      ASSERT_TRUE(SetFileAttributesW((ws + L"\\locked").c_str(), FILE_ATTRIBUTE_READONLY));
    }
    EXPECT_EQ(DeleteFolder(ws, L"*.*", c.descend), c.expected) << c.what;
    EXPECT_EQ(!e2e::FileExists(ws), c.folderGone) << c.what;
    EXPECT_FALSE(e2e::FileExists(ws + L"\\plain")) << c.what;
    if (c.readOnlyFile) {
      EXPECT_TRUE(e2e::FileExists(ws + L"\\locked")) << c.what;
    }
  }
}

TEST_F(FileOpsTest, DeleteFolderFollowsWildcardsInThePath) {
  MakeFolder(L"ws1");
  MakeFolder(L"ws2");
  MakeFolder(L"other");
  Make(L"ws1\\a");
  Make(L"ws2\\b");
  EXPECT_EQ(DeleteFolder(dir_.Join(L"ws*"), L"*.*", false), 0u);
  EXPECT_EQ(e2e::ListFolder(dir_.path()), std::vector<std::wstring>{L"other"});
}

TEST_F(FileOpsTest, DescriptorSearchesMatchByName) {
  const struct {
    std::vector<const wchar_t*> files;
    bool hasPart;
    const wchar_t* product;  // null: none found
  } cases[] = {
      {{}, false, nullptr},
      {{L"readme.txt", L"prod.zpv"}, false, nullptr},
      {{L"part-prg01.zpv"}, true, nullptr},
      {{L"prod-suite.zpv"}, false, L"prod-suite.zpv"},
      {{L"part-prg.zpv", L"prod-x.zpv"}, true, L"prod-x.zpv"},
  };
  for (const auto& c : cases) {
    e2e::ScopedTempFolder dir;
    for (const wchar_t* name : c.files) ASSERT_TRUE(e2e::WriteTextFile(dir.Join(name), "x"));
    EXPECT_EQ(HasPartFile(dir.path()), c.hasPart);
    std::wstring name;
    EXPECT_EQ(FindProductDescriptor(dir.path(), &name), c.product != nullptr);
    if (c.product) {
      EXPECT_EQ(name, c.product);
    }
  }
}

}  // namespace
