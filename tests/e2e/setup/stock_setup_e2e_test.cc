// The stock setup end to end: installers built by sfxpack without --setup around the built stub,
// run under Wine, with the probe as the command the package runs; and sfxentry.dll used from C.
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>

#include "auth/signing.h"
#include "e2e/common/artifacts.h"
#include "e2e/common/file_helpers.h"
#include "e2e/common/message_box_watcher.h"
#include "e2e/common/sandbox.h"
#include "e2e/setup/stock_setup_fixture.h"
#include "io/package_record.h"

namespace e2e {
namespace {

TEST_F(StockSetupE2e, InstallsIntoTheTargetAndRunsTheCommandWithTheUsersArguments) {
  const std::wstring installer =
      Build(L"--run \"e2e_setup_probe.exe /quiet\" --target " + QuoteArgument(Target()));
  ASSERT_FALSE(installer.empty());
  box_.SetProbeExit(L"42");
  const RunOutcome outcome = box_.Run(installer, L"/silent /lang \"en us\"");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 42u);
  ExpectInstalled(Target());
  const auto runs = box_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].exe, Target() + L"\\e2e_setup_probe.exe") << "the installed copy runs";
  EXPECT_EQ(runs[0].currentFolder.substr(0, Target().size()), Target());
  EXPECT_NE(runs[0].commandLine.find(L"/quiet /silent /lang \"en us\""), std::wstring::npos)
      << Utf8(runs[0].commandLine);
  EXPECT_EQ(runs[0].commandLine.find(L"/srcpath"), std::wstring::npos);
  EXPECT_TRUE(box_.Workspaces().empty());
  EXPECT_TRUE(watcher_.Texts().empty());
}

TEST_F(StockSetupE2e, PassesTheCommandsExitCodeOnButNeverTheRunAgainCode) {
  const std::wstring installer =
      Build(L"--run e2e_setup_probe.exe --target " + QuoteArgument(Target()));
  ASSERT_FALSE(installer.empty());
  const struct {
    const wchar_t* probeExit;
    DWORD expected;
  } cases[] = {{L"0", 0}, {L"3010", 3010}, {L"0x20000010", 0x20000012}};
  size_t runsBefore = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.probeExit));
    box_.SetProbeExit(c.probeExit);
    const RunOutcome outcome = box_.Run(installer, L"/silent");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.exitCode, c.expected);
    const size_t runs = box_.Runs().size();
    EXPECT_EQ(runs, runsBefore + 1) << "the command ran once: setup was not started again";
    runsBefore = runs;
  }
}

TEST_F(StockSetupE2e, ExtractOnlyWritesWhereTheUserSaysAndRunsNothing) {
  const std::wstring installer = Build(L"");
  ASSERT_FALSE(installer.empty());
  const std::wstring portable = box_.Join(L"Portable App");
  const RunOutcome outcome = box_.Run(installer, L"/target " + QuoteArgument(portable) + L" /silent");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectInstalled(portable);
  EXPECT_TRUE(box_.Runs().empty());

  const RunOutcome noTarget = box_.Run(installer, L"/silent");
  ASSERT_TRUE(noTarget.ok());
  EXPECT_EQ(noTarget.exitCode, 87u) << "no target folder named";
}

// Wine maps its Z: drive to the host's root through a host link and reports that drive's root
// as a reparse point when asked by path; on Windows a volume's root is never a link. A target
// on such a drive installs: only the folders below the root are refused when they are links.
TEST_F(StockSetupE2e, InstallsOnADriveWineMapsThroughAHostLink) {
  const std::wstring hostTemp = L"Z:\\tmp\\sfx-stock-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring target = hostTemp + L"\\installed";
  const std::wstring installer = Build(L"--target " + QuoteArgument(target));
  ASSERT_FALSE(installer.empty());
  const RunOutcome outcome = box_.Run(installer, L"/silent");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectInstalled(target);
  for (const wchar_t* name : {L"readme.txt", L"data.bin", L"e2e_setup_probe.exe"}) {
    DeleteFileW((target + L"\\" + name).c_str());
  }
  RemoveDirectoryW(target.c_str());
  RemoveDirectoryW(hostTemp.c_str());
}

// A key file whose key 0 is not the one the stub and the stock setup embed (the closing block,
// key 1, still verifies): every entry's own block fails the stock setup's check.
std::wstring KeyFileWithForeignKeyZero(Sandbox& box) {
  const std::wstring folder = box.Join(L"foreign-keys");
  EXPECT_EQ(RunSfxpack(L"keygen -q " + QuoteArgument(folder), box.Join(L"keygen.log")), "");
  std::string testText, foreignText;
  EXPECT_TRUE(ReadWholeFile(KeyFilePath(), &testText));
  EXPECT_TRUE(ReadWholeFile(folder + L"\\private-keys.json", &foreignText));
  nlohmann::json mixed = nlohmann::json::parse(testText);
  const nlohmann::json foreign = nlohmann::json::parse(foreignText);
  for (auto& key : mixed["keys"]) {
    if (key["index"] != 0) continue;
    for (const auto& other : foreign["keys"]) {
      if (other["index"] == 0) key = other;
    }
  }
  const std::wstring path = box.Join(L"mixed-keys.json");
  EXPECT_TRUE(WriteTextFile(path, mixed.dump()));
  return path;
}

// A publisher's own key set: the build stamps it into the stock setup's copy as into the
// stub's, so the stock setup re-checks the entries with the key that signed them.
TEST_F(StockSetupE2e, AnotherKeySetIsStampedIntoTheStockSetupToo) {
  const std::wstring installer =
      Build(L"--run e2e_setup_probe.exe --target " + QuoteArgument(Target()),
            KeyFileWithForeignKeyZero(box_));
  ASSERT_FALSE(installer.empty());
  const RunOutcome outcome = box_.Run(installer, L"/silent");
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.exitCode, 0u);
  ExpectInstalled(Target());
  EXPECT_EQ(box_.Runs().size(), 1u);
}

TEST_F(StockSetupE2e, AMissingForeignOrBadlyNamedEntryStopsItWithNothingHalfWritten) {
  const std::wstring stockSetup = WindowsPathFromHost(SFX_E2E_STOCK_SETUP);
  auto listing = [&](const std::wstring& names) {
    return L"--setup " + QuoteArgument(stockSetup) + L" --template \"/sfxstorage \\\"%TMPPATH%\\\" " +
           L"/entries \\\"" + names + L"\\\" /target \\\"" + Target() +
           L"\\\" /run e2e_setup_probe.exe -- %CMDLINE%\"";
  };
  struct Case {
    const char* what;
    std::wstring options;
    bool foreignKey;
    DWORD expected;
    std::vector<std::wstring> written;  // what the target holds afterwards
  } cases[] = {
      {"an entry missing from the workspace", listing(L"readme.txt|missing.bin|data.bin"), false,
       2, {L"readme.txt"}},
      {"a name that leaves the target", listing(L"readme.txt|..\\\\escape.txt"), false, 123,
       {L"readme.txt"}},
      // Given with --setup, the stock setup is packed as it is, unstamped: its own key 0 (the
      // build's) is not the one that signed the entries. (Packed as the stock setup, its copy
      // gets the signing keys and the same package installs.)
      {"entries signed with another key 0 than the stock setup carries",
       listing(L"readme.txt|data.bin"), true, 1006, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring installer =
        Build(c.options, c.foreignKey ? KeyFileWithForeignKeyZero(box_) : KeyFilePath());
    ASSERT_FALSE(installer.empty());
    for (const wchar_t* arguments : {L"/silent", L""}) {
      RemoveDirectoryW(Target().c_str());
      for (const auto& name : ListFolder(Target())) DeleteFileW((Target() + L"\\" + name).c_str());
      const size_t boxes = watcher_.Texts().size();
      const RunOutcome outcome = box_.Run(installer, arguments);
      ASSERT_TRUE(outcome.ok());
      EXPECT_EQ(outcome.exitCode, c.expected);
      EXPECT_EQ(ListFolder(Target()), c.written) << "nothing else, and nothing half-written";
      EXPECT_EQ(watcher_.Texts().size(), boxes + (*arguments ? 0 : 1)) << "a box unless silent";
    }
    EXPECT_TRUE(box_.Runs().empty()) << "the command never ran";
    EXPECT_FALSE(FileExists(box_.Join(L"escape.txt")));
  }
}

TEST(SfxEntryDll, DecodesAnEntryForACProgram) {
  Sandbox box;
  const std::string text = "decoded by a C program through sfxentry.dll\n";
  std::vector<uint8_t> entry;
  ASSERT_EQ(WritePackageRecord(PackageCodec::Lzma, reinterpret_cast<const uint8_t*>(text.data()),
                               static_cast<uint32_t>(text.size()), entry),
            0u);
  std::string keyText;
  ASSERT_TRUE(ReadWholeFile(KeyFilePath(), &keyText));
  std::vector<DsaKeyPair> keys;
  std::string error;
  ASSERT_TRUE(ParseKeyFile(keyText, "test keys", keys, error)) << error;
  std::vector<uint8_t> block;
  ASSERT_EQ(SignBinaryBlock(keys[0], entry.data(), static_cast<uint32_t>(entry.size()), block), 0u);
  entry.insert(entry.end(), block.begin(), block.end());
  const std::wstring good = box.Join(L"good.entry");
  const std::wstring bad = box.Join(L"bad.entry");
  ASSERT_TRUE(WriteTextFile(good, std::string(entry.begin(), entry.end())));
  entry[30] ^= 1;
  ASSERT_TRUE(WriteTextFile(bad, std::string(entry.begin(), entry.end())));

  const struct {
    std::wstring entry;
    DWORD expected;
    bool written;
  } cases[] = {{good, 0, true}, {bad, 10 /* SFXENTRY_E_SIGNATURE */, false}};
  for (const auto& c : cases) {
    const std::wstring output = c.entry + L".decoded";
    RunOptions options;
    options.arguments =
        QuoteArgument(c.entry) + L" " + QuoteArgument(KeyFilePath()) + L" " + QuoteArgument(output);
    options.outputFile = box.Join(L"client.log");
    const RunOutcome outcome = RunProgram(WindowsPathFromHost(SFX_E2E_C_CLIENT), options);
    ASSERT_TRUE(outcome.ok()) << outcome.startError;
    EXPECT_EQ(outcome.exitCode, c.expected);
    std::string decoded;
    EXPECT_EQ(ReadWholeFile(output, &decoded), c.written);
    if (c.written) {
      EXPECT_EQ(decoded, text);
    }
    EXPECT_TRUE(ListFolder(box.root(), L"*.sfxentry-partial").empty());
  }
}

}  // namespace
}  // namespace e2e
