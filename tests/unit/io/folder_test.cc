// The held folder: files created, opened and deleted relative to it, never through a link, and
// a folder that others cannot move away while it is held (Windows).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "io/folder.h"
#include "io/gen_file.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class HeldFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.Path("held"));
    ASSERT_TRUE(folder_.Hold(dir_.Wide("held").c_str())) << folder_.LastError();
  }

  // Creates `name` through the folder and writes `bytes`; the folder's error or 0.
  uint32_t CreateWith(const std::wstring& name, const Bytes& bytes) {
    CUFile file;
    if (!folder_.CreateChildFile(name, file)) return folder_.LastError();
    uint32_t written = 0;
    EXPECT_TRUE(file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
    return 0;
  }

  // True when the platform made a real symbolic link (Wine's stand-in creates nothing).
  bool Link(const fs::path& target, const fs::path& link, bool folder = false) {
    std::error_code error;
    if (folder) {
      fs::create_directory_symlink(target, link, error);
    } else {
      fs::create_symlink(target, link, error);
    }
    return !error && fs::is_symlink(link);
  }

  ScratchFolder dir_;
  CFolder folder_;
};

TEST_F(HeldFolder, CreatesNewFilesAndTruncatesItsOwnPlainFiles) {
  EXPECT_EQ(CreateWith(L"new.bin", Bytes(5, 'a')), 0u);
  EXPECT_EQ(ReadWholeFile(dir_.Path("held") / "new.bin"), Bytes(5, 'a'));
  EXPECT_EQ(CreateWith(L"new.bin", Bytes(2, 'b')), 0u);
  EXPECT_EQ(ReadWholeFile(dir_.Path("held") / "new.bin"), Bytes(2, 'b'));

  CUFile file;
  ASSERT_TRUE(folder_.OpenChildFile(L"new.bin", file));
  EXPECT_EQ(file.GetSize(), 2u);
  file.Close();
  EXPECT_TRUE(folder_.DeleteChildFile(L"new.bin"));
  EXPECT_FALSE(fs::exists(dir_.Path("held") / "new.bin"));
  EXPECT_FALSE(folder_.DeleteChildFile(L"new.bin"));
  EXPECT_EQ(folder_.LastError(), 2u);
}

TEST_F(HeldFolder, NamesThatReachOutsideAreRefused) {
  for (const wchar_t* name : {L"", L".", L"..", L"../x.bin", L"a/b", L"a\\b"}) {
    CUFile file;
    EXPECT_FALSE(folder_.CreateChildFile(name, file)) << fs::path(name);
    EXPECT_EQ(folder_.LastError(), kErrInvalidName) << fs::path(name);
    EXPECT_FALSE(folder_.DeleteChildFile(name));
  }
  EXPECT_EQ(dir_.FileCount(), 1u);
}

TEST_F(HeldFolder, HoldingAFileOrAMissingFolderFails) {
  dir_.Write("file.txt", Bytes(1, 'x'));
  const struct {
    const char* name;
    uint32_t error;
  } cases[] = {{"file.txt", kErrNotAFolder}, {"missing", 2}};
  for (const auto& c : cases) {
    CFolder other;
    EXPECT_FALSE(other.Hold(dir_.Wide(c.name).c_str())) << c.name;
    EXPECT_EQ(other.LastError(), c.error) << c.name;
    EXPECT_FALSE(other.IsHeld());
  }
}

// On Windows a symbolic link or junction is a reparse point that the relative open sees as
// itself; natively the no-follow open refuses it. Wine follows host links, so these cases
// run where real links can be made.
TEST_F(HeldFolder, LinksAreNeitherFollowedNorHeld) {
  const fs::path outside = dir_.Write("outside.txt", Bytes(3, 'o'));
  const fs::path held = dir_.Path("held");
  if (!Link(outside, held / "link.bin") || !Link(dir_.path() / "nowhere.txt", held / "dangling") ||
      !Link(dir_.path(), held / "folderlink", true)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  for (const wchar_t* name : {L"link.bin", L"dangling"}) {
    EXPECT_EQ(CreateWith(name, Bytes(1, 'x')), kErrReparsePoint) << fs::path(name);
    CUFile file;
    EXPECT_FALSE(folder_.OpenChildFile(name, file));
  }
  EXPECT_EQ(ReadWholeFile(outside), Bytes(3, 'o'));
  EXPECT_FALSE(fs::exists(dir_.path() / "nowhere.txt"));

  CFolder linked;
  EXPECT_FALSE(linked.Hold((dir_.Wide("held") + L"/folderlink").c_str()));
  EXPECT_EQ(linked.LastError(), kErrReparsePoint);
  CFolder child;
  EXPECT_FALSE(folder_.CreateChildFolder(L"folderlink", child));

  // Deleting a link removes the link, never its target.
  EXPECT_TRUE(folder_.DeleteChildFile(L"link.bin"));
  EXPECT_FALSE(fs::is_symlink(held / "link.bin"));
  EXPECT_EQ(ReadWholeFile(outside), Bytes(3, 'o'));
}

// A file written under a temporary name and renamed over its own: the temporary name must be
// free (anything there is refused and left as it is), and what had the name is replaced as
// itself, never written through.
TEST_F(HeldFolder, AReplacingWriteNeedsAFreeTemporaryNameAndNeverFollowsALink) {
  const fs::path held = dir_.Path("held");
  const fs::path outside = dir_.Write("outside.txt", Bytes(3, 'o'));
  const Bytes data(10, 'd');
  WriteWholeFile(held / "taken.tmp", Bytes(2, 't'));
  WriteWholeFile(held / "out.bin", Bytes(1, 'x'));
  EXPECT_FALSE(folder_.WriteChildFileReplacing(L"out.bin", L"taken.tmp", data.data(), 10));
  EXPECT_EQ(folder_.LastError(), kErrAlreadyExists);
  EXPECT_EQ(ReadWholeFile(held / "taken.tmp"), Bytes(2, 't'));
  EXPECT_EQ(ReadWholeFile(held / "out.bin"), Bytes(1, 'x'));

  ASSERT_TRUE(folder_.WriteChildFileReplacing(L"out.bin", L"out.tmp", data.data(), 10))
      << folder_.LastError();
  EXPECT_EQ(ReadWholeFile(held / "out.bin"), data);
  EXPECT_FALSE(fs::exists(held / "out.tmp"));

  if (!Link(outside, held / "link.bin") || !Link(outside, held / "link.tmp")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  EXPECT_FALSE(folder_.WriteChildFileReplacing(L"x.bin", L"link.tmp", data.data(), 10));
  ASSERT_TRUE(folder_.WriteChildFileReplacing(L"link.bin", L"new.tmp", data.data(), 10));
  EXPECT_FALSE(fs::is_symlink(held / "link.bin"));
  EXPECT_EQ(ReadWholeFile(held / "link.bin"), data);
  EXPECT_EQ(ReadWholeFile(outside), Bytes(3, 'o'));
}

TEST_F(HeldFolder, AFileWithASecondNameIsNotReused) {
  const fs::path outside = dir_.Write("outside.txt", Bytes(3, 'o'));
  std::error_code error;
  fs::create_hard_link(outside, dir_.Path("held") / "hard.bin", error);
  if (error) GTEST_SKIP() << "no hard links here";
  EXPECT_EQ(CreateWith(L"hard.bin", Bytes(1, 'x')), kErrAlreadyExists);
  EXPECT_EQ(ReadWholeFile(outside), Bytes(3, 'o'));
}

TEST_F(HeldFolder, NewFilesRefuseAnythingAlreadyThereAndGetTheirPermissionsFromTheStart) {
  const fs::path held = dir_.Path("held");
  const fs::path outside = dir_.Write("outside.txt", Bytes(3, 'o'));
  WriteWholeFile(held / "file", Bytes(3, 'f'));
  fs::create_directory(held / "folder");
  const bool links = Link(outside, held / "link") && Link(dir_.path() / "absent", held / "dangling");
  for (const wchar_t* name : {L"file", L"folder", L"link", L"dangling"}) {
    if (!links && (std::wstring(name) == L"link" || std::wstring(name) == L"dangling")) continue;
    EXPECT_TRUE(folder_.HasChild(name)) << fs::path(name);
    CUFile file;
    EXPECT_FALSE(folder_.CreateNewChildFile(name, file, true)) << fs::path(name);
  }
  EXPECT_EQ(ReadWholeFile(held / "file"), Bytes(3, 'f'));
  EXPECT_EQ(ReadWholeFile(outside), Bytes(3, 'o'));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_.path() / "absent")));
  EXPECT_FALSE(folder_.HasChild(L"nothing here"));

  for (const bool ownerOnly : {true, false}) {
    const std::wstring name = ownerOnly ? L"private" : L"public";
    CUFile file;
    ASSERT_TRUE(folder_.CreateNewChildFile(name, file, ownerOnly)) << folder_.LastError();
    EXPECT_TRUE(file.Write("key", 3));
  }
#ifndef _WIN32
  EXPECT_EQ(fs::status(held / "private").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(held / "public").permissions() & fs::perms::group_write, fs::perms::none)
      << "the umask applies";
#endif
}

TEST_F(HeldFolder, SubFoldersAreCreatedAndHeldInsideIt) {
  CFolder child;
  ASSERT_TRUE(folder_.CreateChildFolder(L"sub", child)) << folder_.LastError();
  CFolder again;
  ASSERT_TRUE(folder_.CreateChildFolder(L"sub", again)) << "an existing folder is taken";
  CUFile file;
  ASSERT_TRUE(child.CreateChildFile(L"inner.bin", file));
  file.Close();
  EXPECT_TRUE(fs::exists(dir_.Path("held") / "sub" / "inner.bin"));
}

// While held the folder cannot be moved away (Windows: held without delete sharing; Wine
// enforces the same). Natively a rename succeeds, but what is created still lands in the held
// folder, wherever it now is, never in a new folder of the old name.
TEST_F(HeldFolder, AMoveDuringTheHoldNeverRedirectsWhatIsCreated) {
  std::error_code error;
  fs::rename(dir_.Path("held"), dir_.Path("moved"), error);
  if (!error) fs::create_directory(dir_.Path("held"));
  ASSERT_EQ(CreateWith(L"after.bin", Bytes(4, 'z')), 0u);
  EXPECT_FALSE(fs::exists(dir_.Path("held") / "after.bin") && !error);
  EXPECT_TRUE(fs::exists((error ? dir_.Path("held") : dir_.Path("moved")) / "after.bin"));
#ifdef _WIN32
  EXPECT_TRUE(error) << "a held folder was renamed";
#endif
}

}  // namespace
