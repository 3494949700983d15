#include "setup/stock_setup.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/sfx_archive.h"
#include "auth/dsa_keys.h"
#include "base/hex.h"
#include "base/result_codes.h"
#include "base/scoped_handle_win.h"
#include "setup/stock_arguments.h"
#include "sfxentry/install_folder.h"
#include "sfxentry/sfxentry.h"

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

struct DecodedBytes {
  void operator()(void* data) const { sfxentry_free(data); }
};

// The command's program when it is one of the entries: the copy decoded into the target, and
// its bytes, to be compared with the file once it is held.
struct InstalledProgram {
  std::wstring name;  // empty: the command's program is not an entry
  std::unique_ptr<void, DecodedBytes> bytes;
  size_t length = 0;
};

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
    if (!program.name.empty() && SameNameNoCase(name, program.name)) {
      program.bytes = std::move(bytes);
      program.length = length;
    }
  }
  return true;
}

std::wstring SystemShell() {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  return length > 0 && length < MAX_PATH ? Join(system, L"cmd.exe") : std::wstring(L"cmd.exe");
}

// The command line: the program (the decoded copy in the target when it is an entry; otherwise
// as the package names it, for the system to find), the package's own arguments, then the
// user's, quoted again so they stay arguments.
std::wstring CommandLineFor(const std::wstring& program, CommandKind kind,
                            const std::wstring& tail) {
  return kind == CommandKind::kScript ? ScriptCommandLine(SystemShell(), program, tail)
                                      : L"\"" + program + L"\"" + tail;
}

// Runs the command, with its program (when it is an entry) held against writes, renames and
// deletion from before its start until it has ended, and compared with what was decoded.
bool RunCommand(std::wstring line, const std::wstring& folder, sfxentry::InstallFolder& target,
                const InstalledProgram& program, uint32_t& exitCode, Failure& failure) {
  if (!program.name.empty()) {
    // Held until the folder is released, after the command has ended.
    const uint32_t held =
        program.bytes ? target.HoldFile(program.name,
                                        static_cast<const uint8_t*>(program.bytes.get()),
                                        program.length)
                      : kErrInvalidFile;
    if (held != kOk) {
      failure = {held, L"the installed '" + program.name +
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
  if (!SplitFolderPath(ExpandEnvironment(arguments.target), root, components)) {
    return Fail({kErrInvalidParameter, L"the target folder '" + arguments.target +
                                           L"' is not a full path without '..'"},
                arguments.quiet);
  }
  std::wstring folder = root;
  for (const std::wstring& name : components) folder = Join(folder, name);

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
    for (const std::wstring& entry : arguments.entries) {
      if (SameNameNoCase(entry, name)) program.name = entry;
    }
    const std::wstring path = program.name.empty() ? name : Join(folder, program.name);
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
  if (!DecodeEntries(arguments, target, program, failure)) {
    return Fail(failure, arguments.quiet);
  }
  if (arguments.command.empty()) return 0;
  uint32_t exitCode = 0;
  if (!RunCommand(line, folder, target, program, exitCode, failure)) {
    return Fail(failure, arguments.quiet);
  }
  return exitCode;
}
