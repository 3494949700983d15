// Installing a tree into a held folder: every way a file lies in the workspace, times and empty
// folders, a file whose bytes do not match, and links planted where the install writes.
//
// Natively a Linux symbolic link stands in for a junction. Windows differs in how it is met:
// the held folders are opened without delete sharing, so a junction cannot replace a folder
// that is held, and a link is seen by its reparse-point attribute (4395) rather than by the
// open refusing to follow it; the outcome, nothing written through it, is the same.
#include "sfxentry/tree_install.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "sfxentry/install_folder.h"
#include "support/scratch_folder.h"
#include "tree_workspace.h"

namespace {

namespace fs = std::filesystem;
using tree_layout::SourceKind;

// The temporary names a failed or finished install must not leave behind.
size_t PartialFiles(const fs::path& folder) {
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find(".sfxentry-partial") != std::string::npos) ++count;
  }
  return count;
}

int64_t ModifiedSeconds(const fs::path& path) {
  struct stat status;
  return stat(path.string().c_str(), &status) == 0 ? static_cast<int64_t>(status.st_mtime) : -1;
}

struct Installed {
  ResultCode code;
  sfxentry::TreeFailure failure;
};

// Installs the tree's layout from `workspace` into `target` (reading the layout entry is the
// C interface's tests' part).
Installed Install(const TreeWorkspace& tree, const fs::path& workspace, const fs::path& target,
                  const std::vector<bool>* wanted = nullptr) {
  CFolder held;
  EXPECT_TRUE(held.Hold(workspace.wstring().c_str()));
  const tree_layout::Layout& layout = tree.layout;
  Installed result{kOk, {}};
  sfxentry::InstallFolder folder;
  EXPECT_EQ(folder.Open(target.wstring(), {}), kOk);
  sfxentry::TreeInstallOptions options;
  options.wanted = wanted;
  result.code = sfxentry::InstallTree(layout, held, folder.Folder(), options, result.failure);
  return result;
}

TEST(TreeInstall, EveryKindOfFileLandsAtItsPathWithItsTimeAndEmptyFoldersAreMade) {
  ScratchFolder scratch;
  TreeWorkspace tree;
  tree.Whole("setup.exe", PatternBytes(70000, 1), SourceKind::Record);
  tree.Whole("bin/plugin.dll", PatternBytes(5000, 2), SourceKind::Stored, 1600000000);
  tree.Solid({{"docs/a.txt", Text("alpha")}, {"docs/deep/b.txt", Text("beta")},
              {"docs/deep/c.txt", Text("gamma")}});
  tree.Empty("docs/empty.txt");
  tree.Whole("docs/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt", Text("unicode"),
             SourceKind::Record);
  // A large file in parts, record and stored, split mid-way through each.
  const Bytes big = PatternBytes(300000, 3);
  const uint32_t first = tree.AddSource(SourceKind::Record, Bytes(big.begin(), big.begin() + 100000));
  tree.AddSource(SourceKind::Stored, Bytes(big.begin() + 100000, big.begin() + 250000));
  tree.AddSource(SourceKind::Record, Bytes(big.begin() + 250000, big.end()));
  tree.AddFile("data/big.bin", big, first, 3, 0);
  tree.layout.folders = {"logs", "cache/empty/deeper"};
  tree.LayDown(scratch.Path("ws"));
  fs::create_directory(scratch.Path("target"));
  // A file already there is replaced.
  fs::create_directory(scratch.Path("target") / "bin");
  WriteWholeFile(scratch.Path("target") / "bin" / "plugin.dll", Text("old"));

  const Installed installed = Install(tree, scratch.Path("ws"), scratch.Path("target"));
  ASSERT_EQ(installed.code, kOk) << installed.failure.path;
  for (const auto& file : tree.contents) {
    SCOPED_TRACE(file.first);
    const fs::path path = scratch.Path("target") / fs::u8path(file.first);
    EXPECT_EQ(ReadWholeFile(path), file.second);
  }
  EXPECT_EQ(ModifiedSeconds(scratch.Path("target") / "setup.exe"), 1700000000);
  EXPECT_EQ(ModifiedSeconds(scratch.Path("target") / "bin" / "plugin.dll"), 1600000000);
  EXPECT_EQ(ModifiedSeconds(scratch.Path("target") / "docs" / "empty.txt"), 1700000000);
  EXPECT_TRUE(fs::is_directory(scratch.Path("target") / "logs"));
  EXPECT_TRUE(fs::is_directory(scratch.Path("target") / "cache" / "empty" / "deeper"));
  EXPECT_EQ(PartialFiles(scratch.Path("target")), 0u);
}

TEST(TreeInstall, OnlyTheWantedFilesAreWrittenAndNoEmptyFolder) {
  ScratchFolder scratch;
  TreeWorkspace tree;
  tree.Solid({{"a.txt", Text("a")}, {"sub/b.txt", Text("b")}});
  tree.Whole("c.bin", PatternBytes(1000, 4), SourceKind::Stored);
  tree.layout.folders = {"empty"};
  tree.LayDown(scratch.Path("ws"));
  fs::create_directory(scratch.Path("target"));
  const std::vector<bool> wanted = {false, true, false};
  ASSERT_EQ(Install(tree, scratch.Path("ws"), scratch.Path("target"), &wanted).code, kOk);
  EXPECT_EQ(ReadWholeFile(scratch.Path("target") / "sub" / "b.txt"), Text("b"));
  EXPECT_FALSE(fs::exists(scratch.Path("target") / "a.txt"));
  EXPECT_FALSE(fs::exists(scratch.Path("target") / "c.bin"));
  EXPECT_FALSE(fs::exists(scratch.Path("target") / "empty"));
}

// A file whose bytes do not match the layout's SHA-256 stops the install with 1006 and never
// takes its name; the files before it stay, whatever way its bytes lay.
TEST(TreeInstall, AFileWhoseBytesDoNotMatchLeavesNothingOfItInTheTarget) {
  const struct {
    const char* what;
    SourceKind kind;
    bool empty;
  } cases[] = {
      {"a record", SourceKind::Record, false},
      {"stored bytes", SourceKind::Stored, false},
      {"an empty file whose digest is not the empty one", SourceKind::Stored, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    TreeWorkspace tree;
    tree.Whole("first.txt", Text("fine"), SourceKind::Record);
    if (c.empty) {
      tree.Empty("sub/bad.bin");
    } else {
      tree.Whole("sub/bad.bin", PatternBytes(20000, 5), c.kind);
    }
    tree.layout.files.back().sha256[7] ^= 1;
    tree.LayDown(scratch.Path("ws"));
    fs::create_directory(scratch.Path("target"));
    const Installed installed = Install(tree, scratch.Path("ws"), scratch.Path("target"));
    EXPECT_EQ(installed.code, kErrInvalidFile);
    EXPECT_EQ(installed.failure.path, "sub/bad.bin");
    EXPECT_EQ(ReadWholeFile(scratch.Path("target") / "first.txt"), Text("fine"));
    EXPECT_FALSE(fs::exists(scratch.Path("target") / "sub" / "bad.bin"));
    EXPECT_EQ(PartialFiles(scratch.Path("target")), 0u);
  }
}

TEST(TreeInstall, AMissingSourceStopsWithTwoAndNamesIt) {
  ScratchFolder scratch;
  TreeWorkspace tree;
  tree.Whole("a.txt", Text("a"), SourceKind::Record);
  tree.Whole("b.txt", Text("b"), SourceKind::Stored);
  tree.LayDown(scratch.Path("ws"));
  fs::remove(scratch.Path("ws") / tree.layout.sources[1].entryName);
  fs::create_directory(scratch.Path("target"));
  const Installed installed = Install(tree, scratch.Path("ws"), scratch.Path("target"));
  EXPECT_EQ(installed.code, kErrFileNotFound);
  EXPECT_EQ(installed.failure.path, tree.layout.sources[1].entryName);
  EXPECT_FALSE(fs::exists(scratch.Path("target") / "b.txt"));
}

// Links planted where the install writes: a folder of the tree, a file's final name, its first
// temporary name. None is followed; what they point to is never touched.
TEST(TreeInstall, LinksPlantedInTheTargetAreNeverWrittenThrough) {
  const struct {
    const char* what;
    const char* linkAt;  // inside the target
    ResultCode expected;
  } cases[] = {
      // Refused: the folder would lead outside the target (Windows: a junction, 4395 too).
      {"a link in place of a folder of the tree", "sub", kErrReparsePoint},
      // Replaced as itself by the rename (Windows renames over a link without following it).
      {"a link at a file's final name", "sub/file.txt", kOk},
      // Left alone: the next temporary name is taken (Windows: the create refuses any
      // existing name, a link too).
      {"a link at the file's temporary name", "sub/file.txt.sfxentry-partial", kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    TreeWorkspace tree;
    tree.Whole("sub/file.txt", Text("installed"), SourceKind::Record);
    tree.LayDown(scratch.Path("ws"));
    fs::create_directories(scratch.Path("target") / "sub");
    fs::create_directory(scratch.Path("outside"));
    WriteWholeFile(scratch.Path("outside") / "file.txt", Text("untouched"));
    const fs::path link = scratch.Path("target") / c.linkAt;
    std::error_code error;
    if (std::string(c.linkAt) == "sub") {
      fs::remove(link);
      fs::create_directory_symlink(scratch.Path("outside"), link, error);
    } else {
      fs::create_symlink(scratch.Path("outside") / "file.txt", link, error);
    }
    // Under Wine a program cannot make a host link; the native run covers these cases.
    if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
    const Installed installed = Install(tree, scratch.Path("ws"), scratch.Path("target"));
    EXPECT_EQ(installed.code, c.expected);
    EXPECT_EQ(ReadWholeFile(scratch.Path("outside") / "file.txt"), Text("untouched"));
    size_t outsideFiles = 0;
    for (const auto& entry : fs::directory_iterator(scratch.Path("outside"))) {
      (void)entry;
      ++outsideFiles;
    }
    EXPECT_EQ(outsideFiles, 1u) << "something was made through the link";
    if (c.expected != kOk) {
      EXPECT_EQ(installed.failure.path, "sub");
      continue;
    }
    const fs::path installedFile = scratch.Path("target") / "sub" / "file.txt";
    EXPECT_FALSE(fs::is_symlink(installedFile));
    EXPECT_EQ(ReadWholeFile(installedFile), Text("installed"));
  }
}

}  // namespace
