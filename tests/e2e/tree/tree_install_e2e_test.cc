// Folder trees end to end: installers built by sfxpack.exe from folders, run by the built stub
// under Wine, the stock setup writing the tree into the target folder. What unit tests cannot
// show: names beyond ASCII through Wine's file system, the stored bytes the bootstrapper copies
// into its workspace, a file split over several entries, and a tree of many files.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "e2e/common/artifacts.h"
#include "e2e/common/file_helpers.h"
#include "e2e/common/message_box_watcher.h"
#include "e2e/common/sandbox.h"
#include "e2e/setup/stock_setup_fixture.h"
#include "e2e/tree/tree_snapshot.h"

namespace e2e {
namespace {

constexpr int64_t kFileTime = 1234567890;  // 2009-02-13, a time no file here has by chance

// Paths the two snapshots disagree on, at most a few, so that a tree of thousands stays readable.
void ExpectSameTree(const TreeSnapshot& expected, const TreeSnapshot& installed) {
  std::string differences;
  int shown = 0;
  auto note = [&](const std::string& path, const std::string& want, const std::string& got) {
    if (++shown <= 8) differences += "  " + path + ": expected [" + want + "], got [" + got + "]\n";
  };
  for (const auto& item : expected) {
    const auto found = installed.find(item.first);
    const std::string got = found == installed.end() ? "missing" : found->second;
    if (got != item.second) note(item.first, item.second, got);
  }
  for (const auto& item : installed) {
    if (expected.count(item.first) == 0) note(item.first, "nothing", item.second);
  }
  EXPECT_EQ(shown, 0) << shown << " paths differ:\n" << differences;
}

class TreeInstall : public ::testing::Test {
 protected:
  void SetUp() override { box_.SetProbeExit(L"0"); }

  // Builds an installer with the stock setup installing into Target(), from these arguments.
  std::wstring Build(const std::wstring& options, const std::vector<std::wstring>& arguments) {
    const std::wstring installer = box_.Join(L"installer.exe");
    std::wstring command = L"build --stub " + QuoteArgument(StubPath()) +
                           L" --name \"Tree\" --key " + QuoteArgument(KeyFilePath()) +
                           L" --target " + QuoteArgument(Target()) + L" " + options + L" -o " +
                           QuoteArgument(installer);
    for (const std::wstring& argument : arguments) command += L" " + QuoteArgument(argument);
    const std::string log = RunSfxpack(command, box_.Join(L"sfxpack.log"));
    EXPECT_EQ(log, "");
    return log.empty() ? installer : std::wstring();
  }

  std::wstring Target() const { return box_.Join(L"target"); }

  Sandbox box_;
  MessageBoxWatcher watcher_;
};

// A product folder as a publisher has one: nested folders, names in several scripts, an empty
// file and an empty folder, an archive that is stored rather than packed again, and a file
// larger than one part. Given as FOLDER, it installs as its own name beside a top-level FILE
// (the command the package runs).
TEST_F(TreeInstall, InstallsAFolderTreeByteForByteAndRunsTheCommandInIt) {
  const std::wstring source = box_.Join(L"source");
  std::string large;
  for (int line = 0; large.size() < (16u << 20) + 300000; ++line) {
    char text[64];
    std::snprintf(text, sizeof text, "line %08d of a file larger than one part\r\n", line);
    large += text;
  }
  const struct {
    const char* path;
    std::string bytes;
  } files[] = {
      {"Product/readme.txt", "Tree Product\r\n"},
      {"Product/bin/engine.dll", NoiseBytes(150000, 7) + std::string(150000, 'e')},
      {"Product/docs/日本語/説明書.txt", "インストールの説明\r\n"},
      {"Product/docs/Ελληνικά/οδηγός.txt", "Οδηγός εγκατάστασης\r\n"},
      {"Product/docs/Café crème/résumé d'été.txt", "Résumé\r\n"},
      {"Product/data/empty.dat", ""},
      {"Product/data/bundle.zip", NoiseBytes(200000, 11)},
      {"Product/data/large.log", large},
      {"Product/deep/a/b/c/d/e/leaf.txt", "deep\r\n"},
  };
  for (const auto& file : files) {
    ASSERT_TRUE(WriteTreeFile(source, file.path, file.bytes, kFileTime)) << file.path;
  }
  ASSERT_TRUE(MakeTreeFolder(source, "Product/cache/empty"));
  const std::wstring top = box_.Join(L"top");
  ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
  const std::wstring probe = top + L"\\e2e_setup_probe.exe";
  ASSERT_TRUE(CopyFileW(ProbePath().c_str(), probe.c_str(), TRUE));

  const std::wstring installer =
      Build(L"--run \"e2e_setup_probe.exe /tree\"", {source + L"\\Product", probe});
  ASSERT_FALSE(installer.empty());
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
    ASSERT_TRUE(WriteTreeFile(source, path, "file " + std::to_string(i) + "\r\n", kFileTime))
        << path;
  }
  const std::wstring installer = Build(L"", {source + L"\\**"});
  ASSERT_FALSE(installer.empty());
  RunOptions options;
  options.timeoutMs = 300000;
  const RunOutcome outcome = box_.Run(installer, L"/silent", options);
  ASSERT_TRUE(outcome.ok()) << "timed out: " << outcome.timedOut;
  EXPECT_EQ(outcome.exitCode, 0u);
  const TreeSnapshot installed = SnapshotTree(Target());
  EXPECT_EQ(installed.size(), 10020u) << "10,000 files in 20 folders";
  ExpectSameTree(SnapshotTree(source), installed);
  EXPECT_TRUE(box_.Workspaces().empty());
}

}  // namespace
}  // namespace e2e
