// The stock setup's end-to-end fixture: installers built by sfxpack.exe around the built stub,
// with a readme, some data and the probe as entries, run in a sandbox under Wine.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "e2e/common/artifacts.h"
#include "e2e/common/file_helpers.h"
#include "e2e/common/message_box_watcher.h"
#include "e2e/common/sandbox.h"

namespace e2e {

// Runs sfxpack.exe with these arguments; empty when it succeeded, else what it printed.
inline std::string RunSfxpack(const std::wstring& arguments, const std::wstring& logFile) {
  RunOptions options;
  options.arguments = arguments;
  options.outputFile = logFile;
  options.timeoutMs = 120000;
  const RunOutcome outcome = RunProgram(SfxpackPath(), options);
  std::string printed;
  ReadWholeFile(logFile, &printed);
  DeleteFileW(logFile.c_str());
  if (outcome.ok() && outcome.exitCode == 0) return std::string();
  return "sfxpack " + Utf8(arguments) + "\nexit " + std::to_string(outcome.exitCode) + "\n" +
         printed;
}

class StockSetupE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    readme_ = box_.Join(L"readme.txt");
    data_ = box_.Join(L"data.bin");
    ASSERT_TRUE(WriteTextFile(readme_, "Demo Product\r\n"));
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 977);
    ASSERT_TRUE(WriteTextFile(data_, bytes));
    box_.SetProbeExit(L"0");
  }

  // Builds an installer around the built stub with the given options (the stock setup unless
  // `options` names --setup) and the readme, the data, the probe and `moreFiles` as entries.
  std::wstring Build(const std::wstring& options, const std::wstring& key = KeyFilePath(),
                     const std::vector<std::wstring>& moreFiles = {}) {
    const std::wstring installer = box_.Join(L"installer.exe");
    std::wstring files = QuoteArgument(readme_) + L" " + QuoteArgument(data_) + L" " +
                         QuoteArgument(ProbePath());
    for (const std::wstring& file : moreFiles) files += L" " + QuoteArgument(file);
    const std::string log = RunSfxpack(
        L"build --stub " + QuoteArgument(StubPath()) + L" --name \"Demo\" --key " +
            QuoteArgument(key) + L" " + options + L" -o " + QuoteArgument(installer) + L" " +
            files,
        box_.Join(L"sfxpack.log"));
    EXPECT_EQ(log, "");
    return log.empty() ? installer : std::wstring();
  }

  std::wstring Target() const { return box_.Join(L"target"); }

  void ExpectInstalled(const std::wstring& folder) {
    std::string installed, original;
    ASSERT_TRUE(ReadWholeFile(folder + L"\\data.bin", &installed));
    ASSERT_TRUE(ReadWholeFile(data_, &original));
    EXPECT_TRUE(installed == original) << "data.bin decoded unchanged";
    ASSERT_TRUE(ReadWholeFile(folder + L"\\readme.txt", &installed));
    EXPECT_EQ(installed, "Demo Product\r\n");
    EXPECT_TRUE(FileExists(folder + L"\\e2e_setup_probe.exe"));
    EXPECT_TRUE(ListFolder(folder, L"*.sfxentry-partial").empty());
  }

  Sandbox box_;
  MessageBoxWatcher watcher_;
  std::wstring readme_, data_;
};

}  // namespace e2e
