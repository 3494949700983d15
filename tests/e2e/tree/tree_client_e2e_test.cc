// A setup program of a publisher's own (tree_setup_client.c) installing its package's tree with
// sfxentry.dll, under Wine: the DLL, a top-level file of the package, sits plain in the
// workspace so the program starts, and the tree installs as the stock setup installs it.
#include <gtest/gtest.h>
#include <windows.h>

#include "e2e/tree/tree_fixture.h"

namespace e2e {
namespace {

TEST_F(TreeInstall, ASetupProgramOfItsOwnInstallsTheTreeThroughSfxentryDll) {
  const std::wstring source = box_.Join(L"source");
  WriteProduct(source);
  const std::wstring top = box_.Join(L"top");
  const std::wstring dll = CopyInto(WindowsPathFromHost(SFX_E2E_SFXENTRY_DLL), top);
  const std::wstring installer =
      Build(L"--setup " + QuoteArgument(WindowsPathFromHost(SFX_E2E_TREE_CLIENT)),
            {dll, source + L"\\Product"});
  ASSERT_FALSE(installer.empty());
  RunOptions options;
  options.outputFile = box_.Join(L"client.log");
  const RunOutcome outcome =
      box_.Run(installer,
               L"/silent /target " + QuoteArgument(Target()) + L" /keys " +
                   QuoteArgument(KeyFilePath()),
               options);
  ASSERT_TRUE(outcome.ok());
  std::string printed;
  ReadWholeFile(options.outputFile, &printed);
  EXPECT_EQ(outcome.exitCode, 0u) << printed;
  TreeSnapshot expected = SnapshotTree(source);
  for (const auto& item : SnapshotTree(top)) expected.insert(item);
  ExpectSameTree(expected, SnapshotTree(Target()));
  EXPECT_TRUE(box_.Workspaces().empty());
  EXPECT_TRUE(watcher_.Texts().empty());
}

}  // namespace
}  // namespace e2e
