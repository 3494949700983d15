// The rig itself, driven with the probe alone (no installer): if these fail, every end-to-end
// result is suspect.
#include <gtest/gtest.h>
#include <windows.h>

#include "e2e/common/artifacts.h"
#include "e2e/common/file_helpers.h"
#include "e2e/common/message_box_watcher.h"
#include "e2e/common/sandbox.h"

namespace e2e {
namespace {

TEST(Rig, ProbeRecordsWhatItSawAndExitsWithTheFullCodeOfEachStart) {
  Sandbox box;
  ASSERT_TRUE(CopyFileW(ProbePath().c_str(), box.Join(L"setup.exe").c_str(), FALSE));
  ASSERT_TRUE(WriteTextFile(box.Join(L"data.bin"), "12345"));
  box.SetProbeExit(L"0x20000010,7");
  RunOptions options;
  options.currentFolder = box.temp();

  const RunOutcome first = box.Run(box.Join(L"setup.exe"), L"/a \"b c\"", options);
  const RunOutcome second = box.Run(box.Join(L"setup.exe"), L"", options);
  const RunOutcome third = box.Run(box.Join(L"setup.exe"), L"", options);

  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.exitCode, 0x20000010u);
  EXPECT_EQ(second.exitCode, 7u);
  EXPECT_EQ(third.exitCode, 7u);  // the last code repeats
  const auto runs = box.Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].commandLine, L"\"" + box.Join(L"setup.exe") + L"\" /a \"b c\"");
  EXPECT_EQ(runs[1].commandLine, L"\"" + box.Join(L"setup.exe") + L"\"");
  EXPECT_EQ(runs[0].temp, box.temp());
  EXPECT_EQ(_wcsicmp(runs[0].currentFolder.c_str(), box.temp().c_str()), 0)
      << runs[0].currentFolder;
  ASSERT_NE(runs[0].Find(L"data.bin"), nullptr);
  EXPECT_EQ(runs[0].Find(L"data.bin")->size, 5u);
  EXPECT_GT(runs[0].Find(L"data.bin")->time, 1600000000);
  EXPECT_NE(runs[0].Find(L"setup.exe"), nullptr);
  EXPECT_EQ(runs[0].user.rfind(L"S-1-", 0), 0u) << runs[0].user;
}

TEST(Rig, ProbeCanMakeItselfUndeletable) {
  Sandbox box;
  const std::wstring setup = box.Join(L"setup.exe");
  ASSERT_TRUE(CopyFileW(ProbePath().c_str(), setup.c_str(), FALSE));
  box.SetProbeReadOnly();
  ASSERT_TRUE(box.Run(setup, L"").ok());
  EXPECT_FALSE(DeleteFileW(setup.c_str()));
  EXPECT_TRUE(FileExists(setup));
}

TEST(Rig, WatcherReadsTheBoxAndPressesOk) {
  Sandbox box;
  box.environment().Set(L"SFX_PROBE_MESSAGE", L"line one\nline two");
  box.SetProbeExit(L"3");
  MessageBoxWatcher watcher;
  RunOptions options;
  options.timeoutMs = 20000;
  const RunOutcome outcome = box.Run(ProbePath(), L"", options);
  ASSERT_TRUE(outcome.ok()) << "the box was not dismissed";
  EXPECT_EQ(outcome.exitCode, 3u);
  ASSERT_EQ(watcher.Texts().size(), 1u);
  EXPECT_EQ(watcher.Texts()[0], L"line one\nline two");
}

TEST(Rig, RunnerEndsAProgramThatOverstaysItsTimeout) {
  Sandbox box;
  box.environment().Set(L"SFX_PROBE_WAIT_MS", L"30000");
  RunOptions options;
  options.timeoutMs = 300;
  EXPECT_TRUE(box.Run(ProbePath(), L"", options).timedOut);
}

TEST(Rig, RunnerReportsAProgramThatCannotStart) {
  Sandbox box;
  const RunOutcome outcome = box.Run(box.Join(L"missing.exe"), L"");
  EXPECT_EQ(outcome.startError, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Rig, QuotedArgumentsReadBackUnchanged) {
  const struct {
    const wchar_t* argument;
    const wchar_t* quoted;
  } cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"C:\\dir with space\\", L"\"C:\\dir with space\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << c.argument;
}

TEST(Rig, HostPathsBecomeDriveZPaths) {
  EXPECT_EQ(WindowsPathFromHost("/work/out/a.exe"), L"Z:\\work\\out\\a.exe");
  EXPECT_EQ(WindowsPathFromHost("C:/x/y"), L"C:\\x\\y");
}

}  // namespace
}  // namespace e2e
