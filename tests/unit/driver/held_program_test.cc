// Starting only what is held: the program file kept from writers and deleters until the start,
// the workspace path checked to still lead to the held folder, and the workspace's removal
// limited to what lies inside it.
#include "driver/held_program.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "driver/file_ops.h"
#include "driver/workspace_cleanup.h"
#include "e2e/common/file_helpers.h"
#include "e2e/common/host_commands.h"
#include "e2e/common/scoped_temp_folder.h"

namespace {

void NoPause(uint32_t) {}

class HeldProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = dir_.Join(L"ws");
    ASSERT_TRUE(CreateDirectoryW(ws_.c_str(), nullptr));
    ASSERT_TRUE(e2e::WriteTextFile(ws_ + L"\\orvane.setup", "program"));
    ASSERT_TRUE(folder_.Hold(ws_.c_str()));
  }

  e2e::ScopedTempFolder dir_;
  std::wstring ws_;
  CFolder folder_;
};

TEST_F(HeldProgram, TheHeldProgramCannotBeChangedRenamedOrDeletedButCanBeRead) {
  uint32_t error = 0;
  ScopedHandle program = HoldProgram(folder_, L"orvane.setup", &error);
  ASSERT_TRUE(program.valid()) << error;
  const std::wstring path = ws_ + L"\\orvane.setup";
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(MoveFileW(path.c_str(), (ws_ + L"\\moved").c_str()));
  std::string bytes;
  EXPECT_TRUE(e2e::ReadWholeFile(path, &bytes));
  program.Reset();
  EXPECT_TRUE(DeleteFileW(path.c_str()));

  EXPECT_FALSE(HoldProgram(folder_, L"orvane.setup", &error).valid());
  EXPECT_EQ(error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_F(HeldProgram, TheWorkspacePathMustLeadToTheHeldFolder) {
  EXPECT_EQ(CheckFolderAtPath(folder_, ws_), 0u);
  EXPECT_EQ(CheckFolderAtPath(folder_, ws_ + L"\\"), 0u);
  const std::wstring other = dir_.Join(L"other");
  ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
  EXPECT_EQ(CheckFolderAtPath(folder_, other), kErrReparsePoint) << "another folder";
  EXPECT_EQ(CheckFolderAtPath(folder_, dir_.Join(L"missing")),
            static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  // A link to the held folder is not the held folder's path (a host link stands in for a
  // junction under Wine).
  const std::wstring link = dir_.Join(L"link");
  if (!e2e::MakeHostLink(ws_, link)) GTEST_SKIP() << "no host links";
  EXPECT_EQ(CheckFolderAtPath(folder_, link), kErrReparsePoint);
  CFolder throughLink;
  EXPECT_FALSE(throughLink.Hold(link.c_str()));
  EXPECT_EQ(throughLink.LastError(), kErrReparsePoint);
  e2e::RunHostCommand({"/bin/rm", e2e::HostPath(link)});
}

TEST_F(HeldProgram, RemovalEmptiesTheTreeButLeavesWhatALinkLeadsTo) {
  ScopedRetrySleepForTesting noPause(NoPause);
  const std::wstring victim = dir_.Join(L"victim");
  ASSERT_TRUE(CreateDirectoryW(victim.c_str(), nullptr));
  ASSERT_TRUE(e2e::WriteTextFile(victim + L"\\keep.txt", "victim"));
  ASSERT_TRUE(CreateDirectoryW((ws_ + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((ws_ + L"\\sub\\deeper").c_str(), nullptr));
  ASSERT_TRUE(e2e::WriteTextFile(ws_ + L"\\sub\\deeper\\ro.txt", "x"));
  ASSERT_TRUE(SetFileAttributesW((ws_ + L"\\sub\\deeper\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW((ws_ + L"\\orvane.setup").c_str(), FILE_ATTRIBUTE_READONLY));
  const bool linked = e2e::MakeHostLink(victim, ws_ + L"\\link");

  Workspace workspace;
  workspace.path = ws_;
  workspace.folder = std::move(folder_);
  const size_t left = RemoveWorkspace(&workspace, false);
  EXPECT_FALSE(workspace.folder.IsHeld());
  EXPECT_TRUE(e2e::FileExists(victim + L"\\keep.txt"));
  if (linked) {
    EXPECT_EQ(left, 1u) << "the workspace, kept by the link inside it";
    EXPECT_EQ(e2e::ListFolder(ws_), std::vector<std::wstring>{L"link"});
    e2e::RunHostCommand({"/bin/rm", e2e::HostPath(ws_ + L"\\link")});
  } else {
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(e2e::FileExists(ws_));
  }
}

TEST_F(HeldProgram, AFileKeptOpenIsGivenUpAfterTenPasses) {
  int pauses = 0;
  static int* counter = nullptr;
  counter = &pauses;
  ScopedRetrySleepForTesting counting([](uint32_t) { ++*counter; });
  HANDLE busy = CreateFileW((ws_ + L"\\orvane.setup").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  Workspace workspace;
  workspace.path = ws_;
  workspace.folder = std::move(folder_);
  EXPECT_EQ(RemoveWorkspace(&workspace, false), 2u) << "the busy file and the workspace";
  CloseHandle(busy);
  EXPECT_EQ(pauses, 9);
  EXPECT_TRUE(e2e::FileExists(ws_ + L"\\orvane.setup"));
}

}  // namespace
