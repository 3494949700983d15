// Folder trees end to end: installers built by sfxpack.exe from folders, run by the built stub
// under Wine, the stock setup writing the tree into the target folder. What unit tests cannot
// show: names beyond ASCII through Wine's file system, the stored bytes the bootstrapper copies
// into its workspace, a file split over several entries, and a tree of many files.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "e2e/tree/tree_fixture.h"

namespace e2e {
namespace {

// The product folder and a file larger than one part in it: given as FOLDER, it installs as its
// own name beside a top-level FILE (the command the package runs).
TEST_F(TreeInstall, InstallsAFolderTreeByteForByteAndRunsTheCommandInIt) {
  const std::wstring source = box_.Join(L"source");
  WriteProduct(source);
  std::string large;
  for (int line = 0; large.size() < (16u << 20) + 300000; ++line) {
    char text[64];
    std::snprintf(text, sizeof text, "line %08d of a file larger than one part\r\n", line);
    large += text;
  }
  ASSERT_TRUE(WriteTreeFile(source, "Product/data/large.log", large, kTreeFileTime));
  const std::wstring top = box_.Join(L"top");
  const std::wstring probe = CopyInto(ProbePath(), top);

  const std::wstring installer = Build(TargetOption() + L" --run \"e2e_setup_probe.exe /tree\"",
                                       {source + L"\\Product", probe});
  ASSERT_FALSE(installer.empty());
  using Form = std::pair<std::string, size_t>;
  const auto forms = ListedForms(installer);
  ASSERT_EQ(forms.count("Product/data/bundle.zip") + forms.count("Product/data/large.log"), 2u);
  EXPECT_EQ(forms.at("Product/data/bundle.zip"), Form("stored", 1)) << "copied in plain";
  EXPECT_EQ(forms.at("Product/data/large.log").second, 2u) << "in two parts";
  box_.SetProbeExit(L"7");
  const RunOutcome outcome = box_.Run(installer, L"/silent");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 7u);

  TreeSnapshot expected = SnapshotTree(source);
  for (const auto& item : SnapshotTree(top)) expected.insert(item);
  ExpectSameTree(expected, SnapshotTree(Target()));
  const auto runs = box_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].exe, Target() + L"\\e2e_setup_probe.exe") << "the installed copy runs";
  EXPECT_EQ(runs[0].currentFolder.substr(0, Target().size()), Target());
  EXPECT_NE(runs[0].commandLine.find(L"/tree /silent"), std::wstring::npos)
      << Utf8(runs[0].commandLine);
  EXPECT_TRUE(box_.Workspaces().empty());
  EXPECT_TRUE(watcher_.Texts().empty());
}

// Ten thousand files: no file is named on any command line on the way, and the install ends.
TEST_F(TreeInstall, TenThousandSmallFilesInstall) {
  const std::wstring source = box_.Join(L"many");
  for (unsigned i = 0; i < 10000; ++i) {
    char path[64];
    std::snprintf(path, sizeof path, "group-%02u/item-%05u-of-the-big-tree.txt", i % 20, i);
    ASSERT_TRUE(WriteTreeFile(source, path, "file " + std::to_string(i) + "\r\n", kTreeFileTime))
        << path;
  }
  const std::wstring installer = Build(TargetOption(), {source});
  ASSERT_FALSE(installer.empty());
  RunOptions options;
  options.timeoutMs = 300000;
  const RunOutcome outcome = box_.Run(installer, L"/silent", options);
  ASSERT_TRUE(outcome.ok()) << "timed out: " << outcome.timedOut;
  EXPECT_EQ(outcome.exitCode, 0u);
  const TreeSnapshot installed = SnapshotTree(Target());
  EXPECT_EQ(installed.size(), 10021u) << "10,000 files in 20 folders in one";
  ExpectSameTree(UnderFolder(SnapshotTree(source), "many"), installed);
  EXPECT_TRUE(box_.Workspaces().empty());
}

// The arguments as a Windows user types them, '\\' between names: a folder's contents at the
// top, a file and a folder's contents under destinations of their own.
TEST_F(TreeInstall, ArgumentsWrittenWithBackslashesInstallWhereTheySay) {
  const std::wstring kit = box_.Join(L"kit");
  ASSERT_TRUE(WriteTreeFile(kit, "a.txt", "a\r\n", kTreeFileTime));
  ASSERT_TRUE(WriteTreeFile(kit, "sub/b.txt", "b\r\n", kTreeFileTime));
  const std::wstring installer = Build(
      TargetOption(), {kit + L"\\**", kit + L"\\a.txt=docs\\readme.txt", kit + L"\\sub=extra\\"});
  ASSERT_FALSE(installer.empty());
  const RunOutcome outcome = box_.Run(installer, L"/silent");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0u);
  const TreeSnapshot source = SnapshotTree(kit);
  TreeSnapshot expected = source;
  expected["docs"] = "folder";
  expected["docs/readme.txt"] = source.at("a.txt");
  expected["extra"] = "folder";
  expected["extra/b.txt"] = source.at("sub/b.txt");
  ExpectSameTree(expected, SnapshotTree(Target()));
}

}  // namespace
}  // namespace e2e
