// The stock setup's --run program and --target, checked before anything is written.
#include "tools/package/run_check.h"

#include <gtest/gtest.h>

#include "tools/package/text_convert.h"

namespace {

struct RunCase {
  const wchar_t* command;
  RunProgramVerdict verdict;
};

const std::vector<std::string> kPacked = {"install.cmd", "bin/setup-helper.exe",
                                          "tools/My Tool.exe", "readme.txt"};

TEST(RunCheck, TheProgramIsPackedOrTheSystemsToFind) {
  const RunCase cases[] = {
      // Packed files, found as Windows finds them: any case, either separator.
      {L"install.cmd /quiet", RunProgramVerdict::kPacked},
      {L"INSTALL.CMD", RunProgramVerdict::kPacked},
      {L"bin\\setup-helper.exe /quiet", RunProgramVerdict::kPacked},
      {L"bin/Setup-Helper.EXE", RunProgramVerdict::kPacked},
      {L"\"tools\\My Tool.exe\" --all", RunProgramVerdict::kPacked},
      // The system's: full paths and variables, taken as they are.
      {L"C:\\Windows\\System32\\cmd.exe /c exit", RunProgramVerdict::kSystem},
      {L"\\\\server\\share\\setup.exe", RunProgramVerdict::kSystem},
      {L"%SystemRoot%\\System32\\msiexec.exe /i x.msi", RunProgramVerdict::kSystem},
      // Windows' own programs by their bare names.
      {L"msiexec /i product.msi", RunProgramVerdict::kSystem},
      {L"cmd.exe /c install.cmd", RunProgramVerdict::kSystem},
      {L"PowerShell -File x.ps1", RunProgramVerdict::kSystem},
      // Another bare program might be on the system: a warning, not a refusal.
      {L"vcredist_x64.exe /q", RunProgramVerdict::kUncertain},
      {L"helper", RunProgramVerdict::kUncertain},
      // Not packed and not the system's to find.
      {L"setup.cmd /quiet", RunProgramVerdict::kRefused},
      {L"product.msi", RunProgramVerdict::kRefused},
      {L"bin\\missing.exe", RunProgramVerdict::kRefused},
      {L"tools\\My Tool.exe", RunProgramVerdict::kRefused},  // unquoted: "tools\My" is the program
      {L"readme.txt\\x.exe", RunProgramVerdict::kRefused},
      {L"", RunProgramVerdict::kRefused},
      {L"   ", RunProgramVerdict::kRefused},
      // A script path the stock setup never hands to the command interpreter.
      {L"%TEMP%\\run.cmd", RunProgramVerdict::kRefused},
      {L"C:\\x!y\\run.bat", RunProgramVerdict::kRefused},
  };
  for (const RunCase& c : cases) {
    const RunProgramCheck check = CheckRunProgram(c.command, kPacked);
    EXPECT_EQ(check.verdict, c.verdict) << WideToUtf8(c.command);
    const bool explained = c.verdict == RunProgramVerdict::kRefused ||
                           c.verdict == RunProgramVerdict::kUncertain;
    EXPECT_EQ(!check.reason.empty(), explained) << WideToUtf8(c.command);
  }
}

TEST(RunCheck, TheRefusalNamesTheProgram) {
  const RunProgramCheck check = CheckRunProgram(L"\"setup files\\go.cmd\" /q", kPacked);
  EXPECT_EQ(check.program, L"setup files\\go.cmd");
  EXPECT_NE(check.reason.find(L"'setup files\\go.cmd'"), std::wstring::npos);
}

TEST(RunCheck, TheTargetIsAFullPathOrStartsWithAVariable) {
  const struct {
    const wchar_t* target;
    bool taken;
  } cases[] = {
      {L"", true},  // the user's /target
      {L"%LOCALAPPDATA%\\My Product", true},
      {L"%TMPPATH%", true},
      {L"C:\\Program Files\\My Product", true},
      {L"d:/apps", true},
      {L"\\\\server\\share\\apps", true},
      {L"My Product", false},
      {L"apps\\my", false},
      {L"\\apps", false},
      {L"C:apps", false},
  };
  for (const auto& c : cases) {
    std::wstring reason;
    EXPECT_EQ(CheckTargetFolder(c.target, reason), c.taken) << WideToUtf8(c.target);
    EXPECT_EQ(reason.empty(), c.taken) << WideToUtf8(c.target);
  }
}

}  // namespace
