#include "driver/run.h"

#include <commctrl.h>

#include <string>

#include "archive/sfx_archive.h"
#include "driver/dll_search.h"
#include "driver/file_ops.h"
#include "driver/handoff.h"
#include "driver/launcher.h"
#include "driver/run_flags.h"
#include "driver/run_rules.h"
#include "driver/scoped_handle.h"
#include "driver/text_helpers.h"
#include "driver/ui_library.h"
#include "driver/workspace.h"
#include "progress/progress.h"
#include "progress/progress_window.h"

namespace {

constexpr int kMaxSetupRuns = 3;

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
}

// The short 8.3 form, or the path unchanged where the file system has none.
std::wstring ShortPath(const std::wstring& path) {
  const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return path;
  std::wstring shortPath(needed, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), &shortPath[0], needed);
  if (length == 0 || length >= needed) return path;
  shortPath.resize(length);
  return shortPath;
}

// Held from before authentication until extraction has finished: others may read the file but
// not change it between the check and its use.
ScopedHandle HoldAgainstWrites(const std::wstring& path) {
  return ScopedHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Runs a copy of this executable from the workspace with the rest of the argument text. Returns
// false when the copy could not be made; the run then goes on without autorun.
bool Relaunch(const std::wstring& modulePath, const std::wstring& moduleName,
              const std::wstring& workspace, const std::wstring& argumentText,
              uint32_t* launcherResult) {
  const std::wstring copy = JoinPath(workspace, moduleName.c_str());
  if (!CopyFileW(modulePath.c_str(), copy.c_str(), FALSE)) {
    DeleteFileW(copy.c_str());
    return false;
  }
  const std::wstring arguments = RelaunchArguments(argumentText);
  uint32_t copyExitCode = 0;
  *launcherResult = LaunchAndWait(copy, arguments.c_str(), &copyExitCode);
  CloseProgressDisplay();  // still open when the copy could not be started
  SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFolder(workspace, L"*.*", false);
  return true;
}

// Steps from opening the archive to the last setup run. Fills `run` with how they ended.
void UnpackAndRunSetup(HINSTANCE module, const std::wstring& modulePath,
                       const std::wstring& sourceFolder, const std::wstring& workspace,
                       const std::wstring& argumentText, SfxArchive& archive, RunState& run) {
  ScopedHandle hold = HoldAgainstWrites(modulePath);
  if (!hold.valid()) {
    run.result = GetLastError();
    return;
  }
  run.result = static_cast<uint32_t>(archive.Open(modulePath.c_str()));
  if (run.result != 0) return;

  const std::wstring unpackPath = JoinPath(workspace, L"setup.ovr");
  std::wstring setupPath = JoinPath(workspace, L"orvane.setup");
  run.state = OperationState::ExtractingMain;
  run.result = static_cast<uint32_t>(archive.ExtractMain(unpackPath.c_str()));
  if (run.result != 0) return;
  CopyFileWithRetry(unpackPath, setupPath);  // a failure shows when setup is started

  run.state = OperationState::ExtractingFiles;
  run.result = static_cast<uint32_t>(archive.ExtractAll(workspace.c_str()));
  hold.Reset();
  if (run.result != 0) return;

  std::wstring commandLine = BuildSetupCommandLine(archive.commandTemplate, archive.packageName,
                                                   sourceFolder, workspace, argumentText);
  run.state = OperationState::Spawning;
  WriteUiLibrary(module, JoinPath(workspace, L"setupUI.dll"));

  if (HandOffToInstalledProduct(workspace, setupPath, commandLine, run.setupExitCode) ==
      HandoffDecision::Stop) {
    run.result = kHandoffStopResult;
    return;
  }

  for (int runs = 0; runs < kMaxSetupRuns; ++runs) {
    const uint32_t launched = LaunchAndWait(setupPath, commandLine.c_str(), &run.setupExitCode);
    DeleteFileWithRetry(setupPath);
    if (launched != 0) {
      run.result = launched;
      run.launcherFailed = true;
      return;
    }
    if (run.setupExitCode != kResultRunAgain) return;
  }
}

}  // namespace

int32_t RunBootstrapper(HINSTANCE module, const wchar_t* argumentText) {
  RestrictDllSearchToSystemFolder();
  InitCommonControls();

  const std::wstring arguments = argumentText ? argumentText : L"";
  const Switches switches = ParseSwitches(arguments);
  RunFlags& flags = ProcessRunFlags();
  if (switches.quiet) {
    flags.quiet = true;
  } else if (switches.showProgress) {
    RegisterProgressWindowClass(module);
    RegisterProgressBarClass(module);
    StartProgressDisplay();
  }
  if (switches.msiMode) flags.msiMode = true;
  if (switches.autorun) flags.autorun = true;

  const std::wstring modulePath = ModulePath();
  const ModulePathParts parts = SplitModulePath(modulePath);
  const std::wstring sourceFolder = ShortPath(parts.folder);

  RunState run;
  std::wstring workspace;
  run.result = modulePath.empty() ? GetLastError() : MakeWorkspace(&workspace);

  if (run.result == 0 && flags.autorun) {
    uint32_t launcherResult = 0;
    if (Relaunch(modulePath, parts.name, workspace, arguments, &launcherResult)) {
      return static_cast<int32_t>(launcherResult);
    }
  }

  SfxArchive archive;
  if (run.result == 0) {
    UnpackAndRunSetup(module, modulePath, sourceFolder, workspace, arguments, archive, run);
  }

  CloseProgressDisplay();
  run.msiMode = flags.msiMode;
  const RunEnding ending = DecideRunEnding(run);
  if (ending.report && !flags.quiet) {
    MessageBoxW(nullptr, ending.reportText.c_str(), L"Setup Selfextract", MB_ICONERROR);
  }
  if (!workspace.empty()) DeleteFolder(workspace, L"*.*", false);
  return static_cast<int32_t>(ending.exitCode);
}
