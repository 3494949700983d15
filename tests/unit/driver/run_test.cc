// The whole run over a real package built by sfxpack.exe, with the launch's system calls faked
// (no setup process is started): the run-again loop, the launcher's failures, memory running
// out, and the hold on the installer between its authentication and the extraction.
#include "driver/run.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver/file_ops.h"
#include "driver/run_rules.h"
#include "e2e/common/file_helpers.h"
#include "e2e/common/message_box_watcher.h"
#include "e2e/common/package_builder.h"
#include "e2e/common/scoped_temp_folder.h"
#include "unit/driver/fake_launch.h"

namespace {

constexpr uint32_t kRunAgain = 0x20000010;

void NoPause(uint32_t) {}

class RunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    packageFolder_ = new e2e::ScopedTempFolder();
    installer_ = packageFolder_->Join(L"setup.exe");
    std::string log;
    if (!e2e::BuildPackage(e2e::PackageSpec(), installer_, &log)) {
      installer_.clear();
      ADD_FAILURE() << log;
    }
  }
  static void TearDownTestSuite() {
    delete packageFolder_;
    packageFolder_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(installer_.empty());
    SetEnvironmentVariableW(L"TEMP", temp_.path().c_str());
    SetEnvironmentVariableW(L"TMP", temp_.path().c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"TEMP", savedTemp_.c_str());
    SetEnvironmentVariableW(L"TMP", savedTmp_.c_str());
  }

  uint32_t Run(const wchar_t* arguments) {
    return static_cast<uint32_t>(RunInstaller(GetModuleHandleW(nullptr), installer_, arguments));
  }
  std::vector<std::wstring> Workspaces() const { return e2e::Workspaces(temp_.path()); }

  static std::wstring Env(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    return length < 32768 ? std::wstring(value, length) : std::wstring();
  }

  static e2e::ScopedTempFolder* packageFolder_;
  static std::wstring installer_;
  const std::wstring savedTemp_ = Env(L"TEMP");
  const std::wstring savedTmp_ = Env(L"TMP");
  e2e::ScopedTempFolder temp_;
  ScopedRetrySleepForTesting noPause_{NoPause};
};

e2e::ScopedTempFolder* RunTest::packageFolder_ = nullptr;
std::wstring RunTest::installer_;

TEST_F(RunTest, RunAgainRequestsRunSetupThreeTimesAtMost) {
  const struct {
    std::vector<uint32_t> exitCodes;
    size_t runs;
    uint32_t exitCode;
  } cases[] = {
      {{kRunAgain}, 3, kRunAgain},
      {{kRunAgain, kRunAgain, 7}, 3, 7},
      {{kRunAgain, 7}, 2, 7},
      {{0}, 1, 0},
  };
  for (const auto& c : cases) {
    fake_launch::Script script;
    script.exitCodes = c.exitCodes;
    script.keepProgram = true;  // a setup that asks to run again must still be there
    fake_launch::ScopedFakeLaunch fake(script);
    EXPECT_EQ(Run(L"/silent"), c.exitCode) << c.runs;
    const fake_launch::Seen& seen = fake.seen();
    ASSERT_EQ(seen.commandLines.size(), c.runs);
    for (const std::wstring& line : seen.commandLines) EXPECT_EQ(line, seen.commandLines[0]);
    EXPECT_TRUE(Workspaces().empty());
  }
}

std::function<void(const std::wstring&)> g_atAuthenticated;
void AtAuthenticated(const std::wstring& installer) { g_atAuthenticated(installer); }

TEST_F(RunTest, AFailureOfItsOwnEndsTheRunReportedWithItsCode) {
  const struct {
    const char* what;
    fake_launch::Script script;
    bool throwAfterAuthentication;
    uint32_t exitCode;
    OperationState state;
  } cases[] = {
      {"resume failed", {{0}, ERROR_ACCESS_DENIED}, false, ERROR_ACCESS_DENIED,
       OperationState::Spawning},
      {"wait failed", {{STILL_ACTIVE}, 0, ERROR_INVALID_HANDLE}, false, ERROR_INVALID_HANDLE,
       OperationState::Spawning},
      {"memory ran out starting the second run", {{kRunAgain}, 0, 0, 1, true}, false,
       kErrNotEnoughMemory, OperationState::Spawning},
      {"memory ran out after authentication", {}, true, kErrNotEnoughMemory,
       OperationState::Opening},
  };
  for (const auto& c : cases) {
    fake_launch::ScopedFakeLaunch fake(c.script);
    g_atAuthenticated = [&](const std::wstring&) {
      if (c.throwAfterAuthentication) throw std::bad_alloc();
    };
    ScopedAuthenticatedPauseForTesting pause(AtAuthenticated);
    std::vector<std::wstring> reports;
    {
      e2e::MessageBoxWatcher watcher;
      EXPECT_EQ(Run(L"/oem"), c.exitCode) << c.what;
      reports = watcher.Texts();
    }
    EXPECT_EQ(reports, std::vector<std::wstring>{FormatErrorReport(
                           static_cast<int32_t>(c.exitCode), c.state)})
        << c.what;
    EXPECT_TRUE(Workspaces().empty()) << c.what;
    EXPECT_EQ(Run(L"/silent /msi"), 1603u) << c.what << ": quiet, mapped";
  }
}

// Share modes are checked for every opener alike, this process or another.
TEST_F(RunTest, TheInstallerIsHeldAgainstWritersAndDeletersFromAuthenticationToExtraction) {
  struct Attempt {
    const char* what;
    DWORD access;
    DWORD error = 0;
  };
  std::vector<Attempt> attempts = {{"write", GENERIC_WRITE}, {"delete", DELETE},
                                   {"read", GENERIC_READ}};
  g_atAuthenticated = [&](const std::wstring& installer) {
    for (Attempt& attempt : attempts) {
      HANDLE file = CreateFileW(installer.c_str(), attempt.access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      attempt.error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
  };
  ScopedAuthenticatedPauseForTesting pause(AtAuthenticated);
  fake_launch::ScopedFakeLaunch fake({{0}});
  EXPECT_EQ(Run(L"/silent"), 0u);
  ASSERT_EQ(fake.seen().commandLines.size(), 1u) << "the run stopped before setup";

  EXPECT_EQ(attempts[0].error, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "write";
  EXPECT_EQ(attempts[1].error, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "delete";
  EXPECT_EQ(attempts[2].error, 0u) << "others may still read it";
  HANDLE writer = CreateFileW(installer_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "the hold outlived the run";
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

}  // namespace
