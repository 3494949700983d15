// The stock setup under attack, end to end: it runs with the bootstrapper's rights, so neither
// the user's arguments nor a target folder that others can write to may steer it. Wine enforces
// share modes on files and folders as Windows does; a host symbolic link stands in for a
// junction or symbolic link of Windows (which the run refuses the same way, as a reparse point
// it sees on the handle rather than only by name as under Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "e2e/common/host_commands.h"
#include "e2e/setup/stock_setup_fixture.h"

namespace e2e {
namespace {

constexpr DWORD kUnsafeScriptArgument = 0x20000014;
constexpr DWORD kReparsePoint = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED
constexpr wchar_t kSignal[] = L"sfx_e2e_stock_setup_command_running";

class StockSetupAttack : public StockSetupE2e {
 protected:
  // A setup script that leaves "ran.txt" in its folder and, when asked, runs the probe (which
  // signals and waits, so an attack can happen while the script runs).
  std::wstring Script(bool callProbe) {
    const std::wstring script = box_.Join(L"install.cmd");
    EXPECT_TRUE(WriteTextFile(script, std::string("@echo off\r\necho ran> ran.txt\r\n") +
                                          (callProbe ? "e2e_setup_probe.exe\r\n" : "") +
                                          "exit /b 0\r\n"));
    return script;
  }

  std::wstring BuildWithScript(bool callProbe = false) {
    return Build(L"--run install.cmd --target " + QuoteArgument(Target()), KeyFilePath(),
                 {Script(callProbe)});
  }

  // Removes a host link the test planted (the sandbox's clean-up must not meet it).
  void RemoveLink(const std::wstring& link) {
    RunHostCommand({"/bin/rm", "-f", HostPath(link)});
    for (int i = 0; i < 50 && FileExists(link); ++i) Sleep(20);
  }
};

// The user's arguments reach the script as arguments: none of the ways to end cmd's quoting or
// chain a command of one's own writes the marker. An argument cmd would expand even inside
// quotes stops the run before anything is written or run.
TEST_F(StockSetupAttack, TheUsersArgumentsNeverBecomeCommandsOfTheScriptsShell) {
  const std::wstring installer = BuildWithScript();
  ASSERT_FALSE(installer.empty());
  const std::wstring marker = box_.Join(L"marker.txt");
  const struct {
    const char* what;
    std::wstring arguments;
    DWORD expected;
  } cases[] = {
      {"a command chained with &", L"/verysilent & echo x > " + marker, 0},
      {"an escaped &", L"/verysilent ^& echo x ^> " + marker, 0},
      {"quotes around the arguments before it", L"/verysilent \"a b\" & echo x > \"" + marker + L"\"",
       0},
      {"a pipe and a redirection", L"/verysilent | echo x >> " + marker, 0},
      {"an unbalanced quote", L"/verysilent \\\" & echo x > " + marker, kUnsafeScriptArgument},
      {"a variable", L"/verysilent %COMSPEC% /c echo x > " + marker, kUnsafeScriptArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW((Target() + L"\\ran.txt").c_str());
    DeleteFileW(marker.c_str());
    const RunOutcome outcome = box_.Run(installer, c.arguments);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.exitCode, c.expected);
    EXPECT_FALSE(FileExists(marker)) << "the user's command ran";
    EXPECT_EQ(FileExists(Target() + L"\\ran.txt"), c.expected == 0) << "the script ran";
  }
  EXPECT_TRUE(watcher_.Texts().empty());
}

// A target that already exists as a link to another folder, or is reached through one: nothing
// is written into the folder behind it and nothing runs (4395).
TEST_F(StockSetupAttack, ATargetReachedThroughALinkIsRefused) {
  const std::wstring victim = box_.Join(L"victim");
  ASSERT_TRUE(CreateDirectoryW(victim.c_str(), nullptr));
  ASSERT_TRUE(WriteTextFile(victim + L"\\keep.txt", "victim's own"));
  if (HostPath(victim).empty()) GTEST_SKIP() << "not under Wine: no host links";
  const struct {
    const char* what;
    std::wstring link;    // made to point at the victim's folder
    std::wstring target;  // the package's target
  } cases[] = {
      {"the target is a link", box_.Join(L"linked"), box_.Join(L"linked")},
      {"a folder above the target is a link", box_.Join(L"parent"), box_.Join(L"parent\\app")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(MakeHostLink(victim, c.link));
    const std::wstring installer =
        Build(L"--run e2e_setup_probe.exe --target " + QuoteArgument(c.target));
    ASSERT_FALSE(installer.empty());
    const RunOutcome outcome = box_.Run(installer, L"/silent");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.exitCode, kReparsePoint);
    EXPECT_EQ(ListFolder(victim), std::vector<std::wstring>{L"keep.txt"});
    EXPECT_TRUE(box_.Runs().empty()) << "the command ran";
    RemoveLink(c.link);
  }
}

// A link planted at an entry's temporary name, pointing at a file of the victim's: the entry is
// still installed, and the victim's file is never written through the link.
TEST_F(StockSetupAttack, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
  const std::wstring victim = box_.Join(L"victim.txt");
  ASSERT_TRUE(WriteTextFile(victim, "victim's own"));
  ASSERT_TRUE(CreateDirectoryW(Target().c_str(), nullptr));
  if (HostPath(victim).empty()) GTEST_SKIP() << "not under Wine: no host links";
  // Wine shows a host link to a file as the file itself, so the link is waited for as a file.
  const std::wstring planted = Target() + L"\\readme.txt.sfxentry-partial";
  RunHostCommand({"/bin/ln", "-s", HostPath(victim), HostPath(planted)});
  for (int i = 0; i < 100 && !FileExists(planted); ++i) Sleep(20);
  ASSERT_TRUE(FileExists(planted));
  const std::wstring installer =
      Build(L"--run e2e_setup_probe.exe --target " + QuoteArgument(Target()));
  ASSERT_FALSE(installer.empty());
  const RunOutcome outcome = box_.Run(installer, L"/silent");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0u);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(victim, &text));
  EXPECT_EQ(text, "victim's own");
  ASSERT_TRUE(ReadWholeFile(Target() + L"\\readme.txt", &text));
  EXPECT_EQ(text, "Demo Product\r\n");
  EXPECT_EQ(box_.Runs().size(), 1u);
  RemoveLink(planted);
}

// Another process tries to replace or change the setup script while it runs: the script is
// held against writes, renames and deletion from before its start until it has ended.
TEST_F(StockSetupAttack, TheRunningScriptCannotBeReplacedOrChanged) {
  const std::wstring installer = BuildWithScript(true);
  ASSERT_FALSE(installer.empty());
  const std::wstring evil = box_.Join(L"evil.cmd");
  ASSERT_TRUE(WriteTextFile(evil, "@echo evil> evil.txt\r\n"));
  box_.environment().Set(L"SFX_PROBE_SIGNAL_EVENT", kSignal);
  box_.environment().Set(L"SFX_PROBE_WAIT_MS", L"1500");
  const std::wstring script = Target() + L"\\install.cmd";
  DWORD replaceError = 0, renameError = 0, writeError = 0, deleteError = 0;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, kSignal);
  std::thread attacker([&] {
    if (WaitForSingleObject(event, 30000) != WAIT_OBJECT_0) return;
    if (!MoveFileExW(evil.c_str(), script.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      replaceError = GetLastError();
    }
    if (!MoveFileW(script.c_str(), (script + L".moved").c_str())) renameError = GetLastError();
    const HANDLE writer =
        CreateFileW(script.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (writer == INVALID_HANDLE_VALUE) {
      writeError = GetLastError();
    } else {
      CloseHandle(writer);
    }
    if (!DeleteFileW(script.c_str())) deleteError = GetLastError();
  });
  const RunOutcome outcome = box_.Run(installer, L"/silent");
  attacker.join();
  CloseHandle(event);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(box_.Runs().size(), 1u);
  const DWORD sharing = ERROR_SHARING_VIOLATION;
  // Replacing a file that is open without delete sharing is refused as access denied (Wine) or
  // as a sharing violation.
  EXPECT_TRUE(replaceError == ERROR_ACCESS_DENIED || replaceError == sharing) << replaceError;
  EXPECT_EQ(renameError, sharing) << "renamed";
  EXPECT_EQ(writeError, sharing) << "opened for writing";
  EXPECT_EQ(deleteError, sharing) << "deleted";
  EXPECT_FALSE(FileExists(Target() + L"\\evil.txt"));
}

}  // namespace
}  // namespace e2e
