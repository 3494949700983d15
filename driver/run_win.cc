#include "driver/run.h"

#include <commctrl.h>

#include <new>
#include <string>

#include "archive/package_format.h"
#include "archive/sfx_archive.h"
#include "driver/dll_search.h"
#include "driver/file_ops.h"
#include "driver/held_program.h"
#include "driver/launcher.h"
#include "driver/run_rules.h"
#include "base/scoped_handle_win.h"
#include "base/text_helpers.h"
#include "driver/ui_library.h"
#include "driver/workspace.h"
#include "driver/workspace_cleanup.h"
#include "handoff/handoff.h"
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

using package_format::kUiLibraryName;
constexpr const wchar_t* kUnpackName = package_format::kUnpackedSetupName;
constexpr const wchar_t* kSetupName = package_format::kRunningSetupName;

// Starts the file `name` of the workspace and waits for it. The file is held against writes,
// renames and deletion until the process exists, and the workspace path must lead to the held
// folder before and after the start; otherwise the started process is ended unrun.
uint32_t LaunchFromWorkspace(const Workspace& workspace, const std::wstring& name,
                             const wchar_t* arguments, uint32_t* exitCode) {
  if (exitCode) *exitCode = 0;
  uint32_t error = CheckFolderAtPath(workspace.folder, workspace.path);
  if (error != kOk) return error;
  ScopedHandle program = HoldProgram(workspace.folder, name, &error);
  if (!program.valid()) return error;
  return LaunchAndWait(JoinPath(workspace.path, name.c_str()), arguments, exitCode, [&] {
    const uint32_t check = CheckFolderAtPath(workspace.folder, workspace.path);
    program.Reset();
    return check;
  });
}

// Runs a copy of this executable from the workspace with the rest of the argument text. Returns
// false when the copy could not be made; the run then goes on without autorun.
bool Relaunch(const std::wstring& modulePath, const std::wstring& moduleName,
              Workspace& workspace, const std::wstring& argumentText, uint32_t* launcherResult) {
  CUFile self;
  const uint32_t copied =
      self.OpenRead(modulePath.c_str()) ? CopyIntoFolder(self, workspace.folder, moduleName)
                                        : self.LastError();
  self.Close();
  if (copied != kOk) {
    workspace.folder.DeleteChildFile(moduleName);
    return false;
  }
  const std::wstring arguments = RelaunchArguments(argumentText);
  uint32_t copyExitCode = 0;
  *launcherResult = LaunchFromWorkspace(workspace, moduleName, arguments.c_str(), &copyExitCode);
  CloseProgressDisplay();  // still open when the copy could not be started
  return true;
}

// Steps from opening the archive to the last setup run. Fills `run` with how they ended.
void UnpackAndRunSetup(HINSTANCE module, const std::wstring& modulePath,
                       const std::wstring& sourceFolder, Workspace& workspace,
                       const std::wstring& argumentText, SfxArchive& archive, RunState& run) {
  ScopedHandle hold = HoldAgainstWrites(modulePath);
  if (!hold.valid()) {
    run.result = GetLastError();
    return;
  }
  run.result = archive.Open(modulePath.c_str());
  if (run.result != 0) return;
  if (AuthenticatedPause pause = AuthenticatedPauseSlot()) pause(modulePath);

  run.state = OperationState::ExtractingMain;
  run.result = archive.ExtractMain(workspace.folder, kUnpackName);
  if (run.result != 0) return;
  // Nothing partial is ever started: a failed or short copy ends the run here.
  run.result = CopyInFolderWithRetry(workspace.folder, kUnpackName, kSetupName);
  if (run.result != 0) return;

  run.state = OperationState::ExtractingFiles;
  run.result = archive.ExtractAll(workspace.folder);
  hold.Reset();
  if (run.result != 0) return;

  std::wstring commandLine = BuildSetupCommandLine(archive.commandTemplate, archive.packageName,
                                                   sourceFolder, workspace.path, argumentText);
  run.state = OperationState::Spawning;
  WriteUiLibrary(module, workspace.folder, kUiLibraryName);

  const std::wstring workspaceSetup = JoinPath(workspace.path, kSetupName);
  std::wstring setupPath = workspaceSetup;
  const HandoffOutcome handoff =
      HandOffToInstalledProduct(workspace.path, run.quiet, setupPath, commandLine,
                                run.setupExitCode);
  if (handoff.silenceReport) run.quiet = true;
  if (handoff.decision == HandoffDecision::Stop) {
    run.result = kResultHandoffStop;
    return;
  }

  // The installed product's own copy (after a hand-off) lies outside the workspace.
  const bool fromWorkspace = setupPath == workspaceSetup;
  for (int runs = 0; runs < kMaxSetupRuns; ++runs) {
    const uint32_t launched =
        fromWorkspace
            ? LaunchFromWorkspace(workspace, kSetupName, commandLine.c_str(), &run.setupExitCode)
            : LaunchAndWait(setupPath, commandLine.c_str(), &run.setupExitCode);
    if (fromWorkspace) {
      DeleteInFolderWithRetry(workspace.folder, kSetupName);
    } else {
      DeleteFileWithRetry(setupPath);
    }
    if (launched != 0) {
      run.result = launched;
      run.ownFailure = true;
      return;
    }
    if (run.setupExitCode != kResultRunAgain) return;
  }
}

// Every step of the run up to its ending: switches, progress display, workspace, then either
// the relaunch or the unpacking and the setup runs. Fills `run` with how they ended.
void RunSteps(HINSTANCE module, const std::wstring& installerPath, const std::wstring& arguments,
              Workspace& workspace, bool& elevated, SfxArchive& archive, RunState& run) {
  const Switches switches = ParseSwitches(arguments);
  run.quiet = switches.quiet;
  run.msiMode = switches.msiMode;
  if (switches.showProgress) {
    RegisterProgressWindowClass(module);
    RegisterProgressBarClass(module);
    StartProgressDisplay();
  }

  // A keyless stub accepts nothing: it refuses before it makes or opens anything.
  if (!EmbeddedKeySet().HasKeys()) {
    run.result = kResultNoPublisherKeys;
    return;
  }

  const ModulePathParts parts = SplitModulePath(installerPath);
  const std::wstring sourceFolder = ShortPath(parts.folder);

  run.result = installerPath.empty() ? GetLastError() : MakeWorkspace(&workspace);
  elevated = ProcessIsElevated();

  if (run.result == 0 && switches.autorun) {
    uint32_t launcherResult = 0;
    if (Relaunch(installerPath, parts.name, workspace, arguments, &launcherResult)) {
      run.relaunched = true;
      run.result = launcherResult;
      return;
    }
  }
  if (run.result == 0) {
    UnpackAndRunSetup(module, installerPath, sourceFolder, workspace, arguments, archive, run);
  }
}

}  // namespace

AuthenticatedPause& AuthenticatedPauseSlot() {
  static AuthenticatedPause pause = nullptr;
  return pause;
}

int32_t RunInstaller(HINSTANCE module, const std::wstring& installerPath,
                     const wchar_t* argumentText) {
  RunState run;
  Workspace workspace;
  bool elevated = false;
  SfxArchive archive;
  try {
    RunSteps(module, installerPath, argumentText ? argumentText : L"", workspace, elevated,
             archive, run);
  } catch (const std::bad_alloc&) {
    // Memory ran out in a step (a directory's entry list, a path): the run ends with its own
    // failure in the state it had reached, reported as usual, and the workspace still goes.
    run.result = kErrNotEnoughMemory;
    run.ownFailure = true;
    run.relaunched = false;
  }

  CloseProgressDisplay();
  const RunEnding ending = DecideRunEnding(run);
  if (ending.report) {
    MessageBoxW(nullptr, ending.reportText.c_str(), L"Setup Selfextract", MB_ICONERROR);
  }
  try {
    RemoveWorkspace(&workspace, elevated);
  } catch (const std::bad_alloc&) {
    // What the clean-up could not list stays behind; the exit code is decided already.
  }
  return static_cast<int32_t>(ending.exitCode);
}

int32_t RunBootstrapper(HINSTANCE module, const wchar_t* argumentText) {
  RestrictDllSearchToSystemFolder();
  InitCommonControls();
  return RunInstaller(module, ModulePath(), argumentText);
}
