#include "driver/run_rules.h"

#include "base/text_helpers.h"

namespace {

bool Has(const std::wstring& text, const wchar_t* word) {
  return text.find(word) != std::wstring::npos;
}

// The digits of `value` in base 10 or 16 (upper case), at least `width` of them. Written out
// rather than with snprintf, whose formatting code (with floating point) is a tenth of the
// bootstrapper's size.
std::wstring Digits(uint32_t value, uint32_t base, size_t width) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), L"0123456789ABCDEF"[value % base]);
    value /= base;
  } while (value != 0);
  if (digits.size() < width) digits.insert(0, width - digits.size(), L'0');
  return digits;
}

std::wstring SignedDecimal(int32_t value) {
  const uint32_t magnitude = static_cast<uint32_t>(value);
  return value < 0 ? L"-" + Digits(0u - magnitude, 10, 1) : Digits(magnitude, 10, 1);
}

}  // namespace

Switches ParseSwitches(const std::wstring& argumentText) {
  Switches switches;
  switches.quiet = Has(argumentText, L"/silent") || Has(argumentText, L"/verysilent");
  switches.msiMode = Has(argumentText, L"/msi");
  switches.showProgress = !switches.quiet && !Has(argumentText, L"/oem") && !switches.msiMode;
  switches.autorun = Has(argumentText, L"/Autorun");
  return switches;
}

const wchar_t* OperationText(OperationState state) {
  switch (state) {
    case OperationState::Opening:
      return L"opening the self-extract archive\n\nTry to download setup file again.\n"
             L"If you use Internet Explorer, clear it's cache before downloading:\n"
             L"Start->Control Panel->Internet Options and Delete Temporary Internet Files.";
    case OperationState::ExtractingMain:
      return L"extracting main exe";
    case OperationState::ExtractingFiles:
      return L"extracting files";
    case OperationState::Spawning:
      return L"spawning";
  }
  return L"";
}

std::wstring FormatErrorReport(int32_t result, OperationState state) {
  return L"An error " + SignedDecimal(result) + L" (" +
         Digits(static_cast<uint32_t>(result), 16, 8) + L") has occured.\n" +
         L"Last performed operation was:\n" + OperationText(state) + L"\n\n";
}

std::wstring RelaunchArguments(const std::wstring& argumentText) {
  const size_t skip = 8;  // the length of "/Autorun"
  if (argumentText.size() <= skip) return std::wstring();
  const size_t space = argumentText.find(L' ', skip);
  return space == std::wstring::npos ? std::wstring() : argumentText.substr(space);
}

ModulePathParts SplitModulePath(const std::wstring& modulePath) {
  ModulePathParts parts;
  const size_t slash = modulePath.rfind(L'\\');
  if (slash == std::wstring::npos) {
    parts.name = modulePath;
  } else {
    parts.folder = modulePath.substr(0, slash);
    parts.name = modulePath.substr(slash + 1);
  }
  return parts;
}

std::wstring BuildSetupCommandLine(const std::wstring& commandTemplate,
                                   const std::wstring& packageName,
                                   const std::wstring& sourceFolder,
                                   const std::wstring& workspace,
                                   const std::wstring& argumentText) {
  std::wstring line = commandTemplate + L" /srcpath \"%SRCPATH%\" /sfxname \"%SFXNAME%\"";
  ReplacePlaceholder(line, L"%SFXNAME%", packageName.c_str());
  ReplacePlaceholder(line, L"%SRCPATH%", sourceFolder.c_str());
  ReplacePlaceholder(line, L"%TMPPATH%", workspace.c_str());
  ReplacePlaceholder(line, L"%CMDLINE%", argumentText.c_str());
  return line;
}

bool BuildLaunchCommandLine(const std::wstring& program, const wchar_t* arguments,
                            std::wstring* commandLine) {
  const std::wstring args = arguments ? arguments : L"";
  const size_t length = program.size() + 2 + (arguments ? 1 + args.size() : 0);
  if (length >= kMaxCommandLine) return false;  // no room for the terminator
  *commandLine = L"\"" + program + L"\"";
  if (arguments) *commandLine += L" " + args;
  return true;
}

std::wstring WorkspaceName(wchar_t letter, uint32_t threadId) {
  return std::wstring(L"_zk_sfx.tm~") + letter + Digits(threadId % 100000, 10, 5);
}

uint32_t MapMsiExitCode(uint32_t result) {
  if (result == kOk || result == kResultSetupSuccessMsi) return kOk;
  if (result == kErrCancelled) return kMsiUserExit;
  return kMsiInstallFailure;
}

const wchar_t kNoPublisherKeysText[] =
    L"This setup program carries no publisher keys, so it accepts no package.\n\n"
    L"It is the bootstrapper template that 'sfxpack build' turns into an installer with a "
    L"publisher's keys; it runs nothing by itself.";

RunEnding DecideRunEnding(const RunState& run) {
  RunEnding ending;
  if (run.relaunched) {
    ending.exitCode = run.result;
    return ending;
  }
  uint32_t result = run.result;
  if (result != 0) {
    if (run.state == OperationState::Spawning && !run.ownFailure) result = run.setupExitCode;
    ending.report = !run.quiet;
    if (ending.report) {
      ending.reportText = result == kResultNoPublisherKeys
                              ? kNoPublisherKeysText
                              : FormatErrorReport(static_cast<int32_t>(result), run.state);
    }
  } else {
    result = run.setupExitCode;
  }
  ending.exitCode = run.msiMode ? MapMsiExitCode(result) : result;
  return ending;
}
