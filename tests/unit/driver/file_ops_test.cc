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

  ScopedRetrySleepForTesting sleep_;
  e2e::ScopedTempFolder dir_;
};

TEST_F(FileOpsTest, CopyInsideTheFolderOverwritesAndStopsAtTheFirstSuccess) {
  Make(L"from", "new");
  Make(L"to", "old contents");
  CFolder folder;
  ASSERT_TRUE(folder.Hold(dir_.path().c_str()));
  EXPECT_EQ(CopyInFolderWithRetry(folder, L"from", L"to"), 0u);
  std::string bytes;
  ASSERT_TRUE(e2e::ReadWholeFile(dir_.Join(L"to"), &bytes));
  EXPECT_EQ(bytes, "new");
  EXPECT_TRUE(g_pauses.empty());
}

// Copies go in bounded chunks: every size around the chunk arrives whole, an empty file too.
TEST_F(FileOpsTest, CopiesOfEverySizeArriveWhole) {
  CFolder folder;
  ASSERT_TRUE(folder.Hold(dir_.path().c_str()));
  constexpr size_t kMiB = 1u << 20;
  for (const size_t size : {size_t{0}, size_t{1}, kMiB - 1, kMiB, kMiB + 1, 2 * kMiB + kMiB / 2 + 7}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 7);
    Make(L"from", bytes);
    Make(L"to", "older and longer than some of the copies");
    EXPECT_EQ(CopyInFolderWithRetry(folder, L"from", L"to"), 0u);
    std::string copied;
    ASSERT_TRUE(e2e::ReadWholeFile(dir_.Join(L"to"), &copied));
    EXPECT_TRUE(copied == bytes) << "copied " << copied.size() << " bytes";
  }
}

TEST_F(FileOpsTest, ACopyIsRetriedOnlyWhileTheFileIsBusy) {
  CFolder folder;
  ASSERT_TRUE(folder.Hold(dir_.path().c_str()));
  // A missing source is final: no retries.
  EXPECT_EQ(CopyInFolderWithRetry(folder, L"missing", L"to"), 2u);
  EXPECT_TRUE(g_pauses.empty());
  EXPECT_FALSE(e2e::FileExists(dir_.Join(L"to")));

  // A source somebody holds without read sharing is tried ten times.
  const std::wstring busy = Make(L"busy");
  HANDLE open = CreateFileW(busy.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CopyInFolderWithRetry(folder, L"busy", L"to"), 32u);
  CloseHandle(open);
  EXPECT_EQ(g_pauses, std::vector<uint32_t>(10, 200));
  EXPECT_FALSE(e2e::FileExists(dir_.Join(L"to")));
}

TEST_F(FileOpsTest, DeletionRetriesTenTimesWithAPauseAfterEachFailure) {
  CFolder folder;
  ASSERT_TRUE(folder.Hold(dir_.path().c_str()));
  const std::wstring busy = Make(L"busy");
  HANDLE open = CreateFileW(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteInFolderWithRetry(folder, L"busy"));
  EXPECT_FALSE(DeleteFileWithRetry(busy));
  CloseHandle(open);
  EXPECT_EQ(g_pauses.size(), 20u);
  EXPECT_TRUE(e2e::FileExists(busy));
  EXPECT_TRUE(DeleteInFolderWithRetry(folder, L"busy"));
  EXPECT_FALSE(e2e::FileExists(busy));

  // A read-only file stays: the attribute is not changed here.
  const std::wstring locked = Make(L"locked");
  ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(DeleteInFolderWithRetry(folder, L"locked"));
  EXPECT_TRUE(e2e::FileExists(locked));
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
