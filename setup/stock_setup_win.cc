#include "setup/stock_setup.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/sfx_archive.h"
#include "auth/dsa_keys.h"
#include "auth/sha256_digest.h"
#include "base/hex.h"
#include "base/result_codes.h"
#include "base/scoped_handle_win.h"
#include "base/utf8.h"
#include "setup/stock_arguments.h"
#include "sfxentry/entry_steps.h"
#include "sfxentry/install_folder.h"
#include "sfxentry/sfxentry.h"
#include "sfxentry/tree_install.h"

namespace {

// What stops the run: the exit code, what failed, and the system error behind one of our own
// codes (0: none; a Win32 exit code is its own system error). Never folded into one number.
struct Failure {
  ResultCode exitCode;
  std::wstring message;
  uint32_t systemError = 0;
};

class KeySet {
 public:
  ~KeySet() { sfxentry_keys_free(keys_); }
  int Parse(const char* text) { return sfxentry_keys_parse(text, std::strlen(text), &keys_); }
  const sfxentry_keys* get() const { return keys_; }

 private:
  sfxentry_keys* keys_ = nullptr;
};

class OpenEntry {
 public:
  ~OpenEntry() { sfxentry_close(entry_); }
  int Open(const std::wstring& path) { return sfxentry_open_file(path.c_str(), &entry_); }
  const sfxentry_entry* get() const { return entry_; }

 private:
  sfxentry_entry* entry_ = nullptr;
};

std::wstring Utf16FromAscii(const char* text) { return std::wstring(text, text + std::strlen(text)); }

std::wstring ExpandEnvironment(const std::wstring& text) {
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::wstring expanded(needed, L'\0');
  if (ExpandEnvironmentStringsW(text.c_str(), &expanded[0], needed) != needed) return text;
  expanded.resize(needed - 1);
  return expanded;
}

bool SameNameNoCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring Join(std::wstring folder, const std::wstring& name) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder + L"\\" + name;
}

// Key 0 of this program's own key block, which sfxpack stamps with the publisher's keys in the
// copy a package carries, as the text of a public key file.
std::string KeyZeroText() {
  const DsaPublicKeyBytes key = EmbeddedKeySet().Key(0);
  return "{\"keys\": [{\"index\": 0, \"p\": \"" + HexText(key.p, key.pLength) +
         "\", \"q\": \"" + HexText(key.q, key.qLength) + "\", \"g\": \"" +
         HexText(key.g, key.gLength) + "\", \"y\": \"" + HexText(key.y, key.yLength) + "\"}]}";
}

// The command's program when it is one of the installed files: its path below the target and
// what it must hold, to be compared with the file once it is held.
struct InstalledProgram {
  std::vector<std::wstring> path;  // empty: the command's program is not an installed file
  uint64_t size = 0;
  uint8_t sha256[kSha256Size] = {};
  bool written = false;
};

struct DecodedBytes {
  void operator()(void* data) const { sfxentry_free(data); }
};

// A package without a layout: each listed entry decoded whole and written into the target.
bool DecodeEntries(const StockSetupArguments& arguments, sfxentry::InstallFolder& target,
                   InstalledProgram& program, Failure& failure) {
  KeySet keys;
  if (keys.Parse(KeyZeroText().c_str()) != SFXENTRY_OK) {
    failure = {kErrInvalidFile, L"the stock setup's built-in key cannot be read"};
    return false;
  }
  for (const std::wstring& name : arguments.entries) {
    // The bootstrapper checked the names already; this is a second reader of the same list.
    const wchar_t* why = nullptr;
    if (!IsBareFileName(name, &why)) {
      failure = {kErrInvalidName, L"entry name '" + name + L"' " + why};
      return false;
    }
    OpenEntry entry;
    const int opened = entry.Open(Join(arguments.workspace, name));
    if (opened != SFXENTRY_OK) {
      failure = {opened == SFXENTRY_E_OPEN ? kErrFileNotFound : kErrInvalidFile,
                 L"entry '" + name + L"' cannot be read: " +
                     Utf16FromAscii(sfxentry_result_text(opened))};
      return false;
    }
    void* data = nullptr;
    size_t length = 0;
    const int decoded = sfxentry_decode_to_memory(entry.get(), keys.get(), &data, &length);
    std::unique_ptr<void, DecodedBytes> bytes(data);
    if (decoded != SFXENTRY_OK) {
      const uint32_t code = decoded == SFXENTRY_E_MEMORY ? kErrNotEnoughMemory : kErrInvalidFile;
      failure = {code, L"entry '" + name + L"' cannot be installed: " +
                           Utf16FromAscii(sfxentry_result_text(decoded))};
      return false;
    }
    uint32_t error = 0;
    if (target.Write(name, static_cast<const uint8_t*>(bytes.get()),
                     static_cast<uint32_t>(length), error) != SFXENTRY_OK) {
      failure = {kErrWriteFault, L"entry '" + name + L"' cannot be written into the target folder",
                 error};
      return false;
    }
    if (program.path.size() == 1 && SameNameNoCase(name, program.path[0])) {
      program.size = length;
      Sha256(static_cast<const uint8_t*>(bytes.get()), length, program.sha256);
      program.written = true;
    }
  }
  return true;
}

std::wstring SystemShell() {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  return length > 0 && length < MAX_PATH ? Join(system, L"cmd.exe") : std::wstring(L"cmd.exe");
}

// The command line: the program (the copy in the target when it is an installed file; otherwise
// as the package names it, for the system to find), the package's own arguments, then the
// user's, quoted again so they stay arguments.
std::wstring CommandLineFor(const std::wstring& program, CommandKind kind,
                            const std::wstring& tail) {
  return kind == CommandKind::kScript ? ScriptCommandLine(SystemShell(), program, tail)
                                      : L"\"" + program + L"\"" + tail;
}

// Runs the command, with its program (when it is an installed file) held against writes, renames
// and deletion from before its start until it has ended, and compared with what was installed.
bool RunCommand(std::wstring line, const std::wstring& folder, sfxentry::InstallFolder& target,
                const InstalledProgram& program, uint32_t& exitCode, Failure& failure) {
  if (!program.path.empty()) {
    // Held until the folder is released, after the command has ended.
    const uint32_t held =
        program.written ? target.HoldFile(program.path, program.size, program.sha256)
                        : kErrInvalidFile;
    if (held != kOk) {
      failure = {held, L"the installed '" + program.path.back() +
                           L"' was changed or replaced before it could start (error " +
                           std::to_wstring(held) + L"); nothing was run"};
      return false;
    }
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &process)) {
    const DWORD error = GetLastError();
    failure = {error, L"the command '" + line + L"' cannot be started (error " +
                          std::to_wstring(error) + L")"};
    return false;
  }
  ScopedHandle thread(process.hThread);
  ScopedHandle child(process.hProcess);
  DWORD code = 0;
  if (WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(child.get(), &code)) {
    const DWORD error = GetLastError();
    failure = {error, L"the command's exit code cannot be read (error " + std::to_wstring(error) +
                          L")"};
    return false;
  }
  exitCode = SetupExitForCommand(code);
  return true;
}

// The layout of a package built from folders, from the held workspace, its key-0 block checked
// with this program's own key 0 before it is decoded.
bool ReadLayout(CFolder& workspace, tree_layout::Layout& layout, Failure& failure) {
  DsaKeyPair key0;
  if (sfxentry::ParseRecordKey(KeyZeroText(), key0) != SFXENTRY_OK) {
    failure = {kErrInvalidFile, L"the stock setup's built-in key cannot be read"};
    return false;
  }
  const int read = sfxentry::ReadLayoutEntry(workspace, sfxentry::LayoutEntryName(), &key0, layout);
  if (read == SFXENTRY_OK) return true;
  const ResultCode code = read == SFXENTRY_E_OPEN     ? kErrFileNotFound
                          : read == SFXENTRY_E_MEMORY ? kErrNotEnoughMemory
                                                      : kErrInvalidFile;
  failure = {code, L"the package's file list cannot be read: " +
                       Utf16FromAscii(sfxentry_result_text(read))};
  return false;
}

// The installed file the command's program names, if any: its path ('\\' or '/' between
// folders) compared with each file's without regard to case, as Windows finds files.
void FindInstalledProgram(const tree_layout::Layout& layout, const std::wstring& name,
                          InstalledProgram& program) {
  std::wstring wanted = name;
  std::replace(wanted.begin(), wanted.end(), L'/', L'\\');
  for (const tree_layout::File& file : layout.files) {
    std::wstring path = Utf8ToWide(file.path);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    if (!SameNameNoCase(path, wanted)) continue;
    program.path = sfxentry::PathComponents(file.path);
    program.size = file.size;
    std::memcpy(program.sha256, file.sha256, kSha256Size);
    return;
  }
}

// A package built from folders: its tree installed under the held target.
bool InstallLayout(const tree_layout::Layout& layout, CFolder& workspace,
                   sfxentry::InstallFolder& target, InstalledProgram& program, Failure& failure) {
  sfxentry::TreeFailure tree;
  const ResultCode code =
      sfxentry::InstallTree(layout, workspace, target.Folder(), sfxentry::TreeInstallOptions(), tree);
  const std::wstring path = Utf8ToWide(tree.path);
  switch (code) {
    case kOk:
      program.written = !program.path.empty();
      return true;
    case kErrFileNotFound:
      failure = {code, L"the package's entry '" + path + L"' is missing"};
      break;
    case kErrInvalidFile:
      failure = {code, L"'" + path + L"' does not match the package (damaged or changed); nothing "
                       L"of it was installed"};
      break;
    case kErrNotEnoughMemory:
      failure = {code, L"not enough memory to install '" + path + L"'"};
      break;
    case kErrWriteFault:
      failure = {code, L"'" + path + L"' cannot be written into the target folder",
                 tree.systemError};
      break;
    case kErrReparsePoint:
      failure = {code, L"the folder '" + path + L"' in the target folder is a link or junction; "
                       L"nothing was written through it"};
      break;
    default:
      failure = {code, L"the folder '" + path + L"' cannot be made in the target folder (error " +
                           std::to_wstring(code) + L")"};
      break;
  }
  return false;
}

// The one place a failure becomes the message box and the exit code.
uint32_t Fail(const Failure& failure, bool quiet) {
  if (!quiet) {
    std::wstring text = failure.message;
    if (failure.systemError != 0) text += L" (error " + std::to_wstring(failure.systemError) + L")";
    MessageBoxW(nullptr, text.c_str(), L"Setup Selfextract", MB_OK | MB_ICONERROR);
  }
  return failure.exitCode;
}

}  // namespace

uint32_t RunStockSetup(const wchar_t* commandLine) {
  StockSetupArguments arguments;
  std::wstring reason;
  const std::wstring text = commandLine ? commandLine : L"";
  if (!ParseStockSetupCommandLine(text, arguments, reason)) {
    return Fail({kErrInvalidParameter, reason}, text.find(L"/silent") != std::wstring::npos ||
                                                     text.find(L"/verysilent") != std::wstring::npos);
  }
  std::wstring root;
  std::vector<std::wstring> components;
  if (!sfxentry::SplitFolderPath(ExpandEnvironment(arguments.target), root, components)) {
    return Fail({kErrInvalidParameter, L"the target folder '" + arguments.target +
                                           L"' is not a full path without '..'"},
                arguments.quiet);
  }
  std::wstring folder = root;
  for (const std::wstring& name : components) folder = Join(folder, name);

  // A package without an entry list carries a layout: read and checked before anything is
  // written, so that the command's program can be found among its files.
  CFolder workspace;
  tree_layout::Layout layout;
  const bool tree = !arguments.hasEntryList;
  if (tree) {
    if (!workspace.Hold(arguments.workspace.c_str())) {
      return Fail({workspace.LastError(), L"the workspace '" + arguments.workspace +
                                              L"' cannot be opened"},
                  arguments.quiet);
    }
    Failure failure;
    if (!ReadLayout(workspace, layout, failure)) return Fail(failure, arguments.quiet);
  }

  // Everything about the command is settled before anything is written: a user's argument the
  // script could take as syntax stops the run here.
  InstalledProgram program;
  std::wstring line;
  if (!arguments.command.empty()) {
    size_t position = 0;
    std::wstring name;
    NextArgument(arguments.command, position, name);
    const CommandKind kind = KindOfCommand(name);
    std::wstring user, refused;
    if (!QuoteUserArguments(arguments.userArguments, kind, user, refused)) {
      return Fail({kResultUnsafeScriptArgument,
                   L"the argument '" + refused + L"' cannot be passed to the setup script: it "
                   L"holds a character the command interpreter would act on (\", %, ! or a line "
                   L"break). Nothing was run."},
                  arguments.quiet);
    }
    if (tree) {
      FindInstalledProgram(layout, name, program);
    } else {
      for (const std::wstring& entry : arguments.entries) {
        if (SameNameNoCase(entry, name)) program.path = {entry};
      }
    }
    std::wstring path = name;
    if (!program.path.empty()) {
      path = folder;
      for (const std::wstring& part : program.path) path = Join(path, part);
    }
    if (kind == CommandKind::kScript && !SafeInsideScriptQuotes(path)) {
      return Fail({kResultUnsafeScriptArgument,
                   L"the setup script's path '" + path + L"' holds a character the command "
                   L"interpreter would act on (\", %, ! or a line break). Nothing was run."},
                  arguments.quiet);
    }
    line = CommandLineFor(path, kind, arguments.command.substr(position) + user);
  }

  sfxentry::InstallFolder target;
  const uint32_t held = target.Open(root, components);
  if (held != kOk) {
    return Fail({held, L"the target folder '" + folder + L"' cannot be used (error " +
                           std::to_wstring(held) +
                           (held == kErrReparsePoint
                                ? L": it is, or is reached through, a link or junction)"
                                : L")")},
                arguments.quiet);
  }
  Failure failure;
  const bool installed = tree ? InstallLayout(layout, workspace, target, program, failure)
                              : DecodeEntries(arguments, target, program, failure);
  if (!installed) return Fail(failure, arguments.quiet);
  if (arguments.command.empty()) return 0;
  uint32_t exitCode = 0;
  if (!RunCommand(line, folder, target, program, exitCode, failure)) {
    return Fail(failure, arguments.quiet);
  }
  return exitCode;
}
