// The bootstrapper end to end: each case builds a real installer around the built stub with the
// probe as its setup program, runs it under Wine and checks what the probe saw, the full exit
// code and what is left in the temporary folder.
#include <gtest/gtest.h>
#include <windows.h>

#include "driver/run_rules.h"
#include "e2e/common/artifacts.h"
#include "e2e/common/file_helpers.h"
#include "e2e/common/message_box_watcher.h"
#include "e2e/common/sandbox.h"

namespace e2e {
namespace {

std::wstring ShortPath(const std::wstring& path) {
  wchar_t buffer[32768];
  const DWORD length = GetShortPathNameW(path.c_str(), buffer, 32768);
  return length == 0 || length >= 32768 ? path : std::wstring(buffer, length);
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

class DriverE2e : public ::testing::Test {
 protected:
  // Builds `name` in the sandbox from `spec`; the data file "data.txt" is always an entry.
  std::wstring Build(PackageSpec spec = PackageSpec(), const std::wstring& name = L"setup.exe") {
    const std::wstring data = box_.Join(L"data.txt");
    EXPECT_TRUE(WriteTextFile(data, "entry bytes"));
    spec.files.push_back(data);
    std::string log;
    const std::wstring installer = box_.Build(spec, name, &log);
    EXPECT_FALSE(installer.empty()) << log;
    return installer;
  }

  Sandbox box_;
  MessageBoxWatcher watcher_;  // a stray box must fail the case, not hang it
};

TEST_F(DriverE2e, SetupGetsTheTemplatesCommandLineAndItsExitCodeIsPassedOn) {
  const std::wstring installer = Build();
  ASSERT_FALSE(installer.empty());
  const struct {
    const wchar_t* arguments;
    const wchar_t* argumentPart;  // what %CMDLINE% became
  } cases[] = {{L"/silent", L"/silent"}, {L"", L""}};
  box_.SetProbeExit(L"42");
  for (const auto& c : cases) {
    const RunOutcome outcome = box_.Run(installer, c.arguments);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.exitCode, 42u) << "setup's exit code is the process's";
  }
  const auto runs = box_.Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (size_t i = 0; i < runs.size(); ++i) {
    const ProbeRun& run = runs[i];
    const std::wstring ws = FolderOf(run.exe);
    EXPECT_EQ(FolderOf(ws), box_.temp());
    EXPECT_EQ(run.exe, ws + L"\\orvane.setup");
    EXPECT_EQ(run.commandLine, L"\"" + ws + L"\\orvane.setup\" /sfx /sfxstorage \"" + ws +
                                   L"\" " + cases[i].argumentPart + L" /srcpath \"" +
                                   ShortPath(box_.root()) + L"\" /sfxname \"Probe Package\"");
    ASSERT_NE(run.Find(L"setup.ovr"), nullptr);
    EXPECT_EQ(run.Find(L"setup.ovr")->size, FileSize(ProbePath()));
    EXPECT_NE(run.Find(L"data.txt"), nullptr);
    EXPECT_EQ(run.Find(L"setupUI.dll"), nullptr) << "this stub carries no UI library";
    // Whatever Wine keeps of the folder's DACL, it opens the folder to no one else.
    for (const wchar_t* others : {L";;;WD)", L";;;BU)", L";;;AU)"}) {
      EXPECT_EQ(run.dacl.find(others), std::wstring::npos) << run.dacl;
    }
  }
  EXPECT_TRUE(box_.Workspaces().empty());
  EXPECT_TRUE(watcher_.Texts().empty());
}

TEST_F(DriverE2e, MsiModeMapsTheExitCode) {
  const std::wstring installer = Build();
  ASSERT_FALSE(installer.empty());
  const struct {
    const wchar_t* arguments;
    const wchar_t* setupExit;
    uint32_t expected;
  } cases[] = {
      {L"/msi", L"0x20000000", 0},     {L"/msi", L"1223", 1602},
      {L"/msi", L"5", 1603},           {L"/msi", L"0", 0},
      {L"", L"0x20000000", 0x20000000}, {L"/MSI", L"1223", 1223},  // not the switch
  };
  for (const auto& c : cases) {
    box_.SetProbeExit(c.setupExit);
    const RunOutcome outcome = box_.Run(installer, c.arguments);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.exitCode, c.expected) << c.arguments << " " << c.setupExit;
  }
  EXPECT_TRUE(box_.Workspaces().empty());
  EXPECT_TRUE(watcher_.Texts().empty());
}

TEST_F(DriverE2e, RunAgainRequestsRunSetupThreeTimesAtMost) {
  const std::wstring installer = Build();
  ASSERT_FALSE(installer.empty());
  box_.SetProbeExit(L"0x20000010");
  box_.SetProbeReadOnly();  // the setup file cannot be deleted after a run
  const RunOutcome outcome = box_.Run(installer, L"/silent");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0x20000010u);
  const auto runs = box_.Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].exe, runs[2].exe);
  EXPECT_EQ(runs[0].commandLine, runs[2].commandLine);
}

TEST_F(DriverE2e, ASetupDeletedAfterARunAgainRequestFailsToStartAndIsReported) {
  const std::wstring installer = Build();
  ASSERT_FALSE(installer.empty());
  box_.SetProbeExit(L"0x20000010,0");
  const RunOutcome outcome = box_.Run(installer, L"/oem");  // boxes still shown
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(box_.Runs().size(), 1u);
  EXPECT_EQ(watcher_.Texts(),
            std::vector<std::wstring>{FormatErrorReport(2, OperationState::Spawning)});
  EXPECT_TRUE(box_.Workspaces().empty());
}

TEST_F(DriverE2e, ATamperedPackageRunsNothingAndReportsInvalidFile) {
  const std::wstring installer = Build();
  ASSERT_FALSE(installer.empty());
  ASSERT_TRUE(FlipByte(installer, static_cast<int64_t>(FileSize(installer) / 2)));
  const RunOutcome outcome = box_.Run(installer, L"");
  ASSERT_TRUE(outcome.ok()) << "the report was not answered";
  EXPECT_EQ(outcome.exitCode, 1006u);
  EXPECT_TRUE(box_.Runs().empty());
  EXPECT_EQ(watcher_.Texts(),
            std::vector<std::wstring>{FormatErrorReport(1006, OperationState::Opening)});
  EXPECT_TRUE(box_.Workspaces().empty());

  // Quiet: the same failure without a box; MSI mode maps it.
  EXPECT_EQ(box_.Run(installer, L"/verysilent").exitCode, 1006u);
  EXPECT_EQ(box_.Run(installer, L"/silent /msi").exitCode, 1603u);
  EXPECT_EQ(watcher_.Texts().size(), 1u);
}

TEST_F(DriverE2e, AutorunRunsACopyFromTheWorkspaceWithTheRestOfTheArguments) {
  const std::wstring installer = Build();
  ASSERT_FALSE(installer.empty());
  box_.SetProbeExit(L"7");
  const struct {
    const wchar_t* arguments;
    // What reaches setup's %CMDLINE%: the copy is started with the text from the space on, and
    // the system hands it over without its leading blanks.
    const wchar_t* copyArguments;
  } cases[] = {{L"/Autorun /silent", L"/silent"}, {L"/silent /Autorun", L""}};
  for (const auto& c : cases) {
    const RunOutcome outcome = box_.Run(installer, c.arguments);
    ASSERT_TRUE(outcome.ok()) << c.arguments;
    EXPECT_EQ(outcome.exitCode, 0u) << "the first instance ends with the launcher's result";
  }
  const auto runs = box_.Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::wstring ws = FolderOf(runs[i].exe);
    const std::wstring line = runs[i].commandLine;
    EXPECT_NE(line.find(L"/sfxstorage \"" + ws + L"\" " + cases[i].copyArguments +
                        L" /srcpath \"" + ShortPath(box_.temp()) + L"\\"),
              std::wstring::npos)
        << "the copy's source folder is the first instance's workspace: " << line;
  }
  EXPECT_TRUE(box_.Workspaces().empty());
  EXPECT_TRUE(watcher_.Texts().empty());
}

TEST_F(DriverE2e, APreCreatedWorkspaceNameIsSkippedAndLeftAlone) {
  const std::wstring installer = Build();
  ASSERT_FALSE(installer.empty());
  std::wstring planted;
  RunOptions options;
  options.beforeResume = [&](const PROCESS_INFORMATION& info) {
    planted = box_.temp() + L"\\" + WorkspaceName(L'a', info.dwThreadId);
    CreateDirectoryW(planted.c_str(), nullptr);
    WriteTextFile(planted + L"\\orvane.setup", "planted");
  };
  const RunOutcome outcome = box_.Run(installer, L"/silent", options);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0u);
  const auto runs = box_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(FolderOf(runs[0].exe), planted.substr(0, planted.size() - 6) + L"b" +
                                       planted.substr(planted.size() - 5));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(planted + L"\\orvane.setup", &bytes));
  EXPECT_EQ(bytes, "planted");
  EXPECT_EQ(box_.Workspaces(), std::vector<std::wstring>{FolderOf(planted + L"\\x").substr(
                                   box_.temp().size() + 1)});
}

TEST_F(DriverE2e, EveryWorkspaceNameTakenFailsBeforeAnythingIsExtracted) {
  const std::wstring installer = Build();
  ASSERT_FALSE(installer.empty());
  RunOptions options;
  options.beforeResume = [&](const PROCESS_INFORMATION& info) {
    for (wchar_t letter = L'a'; letter <= L'z'; ++letter) {
      CreateDirectoryW((box_.temp() + L"\\" + WorkspaceName(letter, info.dwThreadId)).c_str(),
                       nullptr);
    }
  };
  const RunOutcome outcome = box_.Run(installer, L"/silent", options);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 82u);
  EXPECT_TRUE(box_.Runs().empty());
  EXPECT_EQ(box_.Workspaces().size(), 26u);
  for (const auto& name : box_.Workspaces()) {
    EXPECT_TRUE(ListFolder(box_.temp() + L"\\" + name).empty()) << name;
  }
}

TEST_F(DriverE2e, TheUserInterfaceLibraryResourceIsWrittenBesideSetup) {
  PackageSpec spec;
  spec.stub = WindowsPathFromHost(SFX_E2E_UI_STUB);
  const std::wstring installer = Build(spec);
  ASSERT_FALSE(installer.empty());
  ASSERT_TRUE(box_.Run(installer, L"/silent").ok());
  const auto runs = box_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_NE(runs[0].Find(L"setupUI.dll"), nullptr);
  EXPECT_EQ(runs[0].Find(L"setupUI.dll")->size,
            FileSize(WindowsPathFromHost(SFX_E2E_UI_LIBRARY)));
  EXPECT_TRUE(box_.Workspaces().empty());
}

}  // namespace
}  // namespace e2e
