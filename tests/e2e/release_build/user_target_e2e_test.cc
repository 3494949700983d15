// A package for the stock setup with a --run command and no --target: the user's /target is
// the target folder, and the command runs there (under Wine, through the built stub).
#include <gtest/gtest.h>
#include <windows.h>

#include "e2e/common/file_helpers.h"
#include "e2e/setup/stock_setup_fixture.h"

namespace e2e {
namespace {

TEST_F(StockSetupE2e, ARunCommandWithoutATargetInstallsWhereTheUserSays) {
  const std::wstring installer = Build(L"--run \"e2e_setup_probe.exe /q\"");
  ASSERT_FALSE(installer.empty());
  const std::wstring chosen = box_.Join(L"Chosen Folder");
  const RunOutcome outcome = box_.Run(installer, L"/target " + QuoteArgument(chosen) + L" /silent");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectInstalled(chosen);
  const auto runs = box_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].exe, chosen + L"\\e2e_setup_probe.exe") << "the installed copy runs";
  EXPECT_TRUE(watcher_.Texts().empty());
}

}  // namespace
}  // namespace e2e
