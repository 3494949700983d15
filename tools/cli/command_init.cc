// sfxpack init: a commented starting manifest for `sfxpack build -c`.
#include "io/folder.h"
#include "tools/cli/build_manifest.h"
#include "tools/cli/command_common.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/package/entry_list.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

// Name and help text handed to ParseCommand; the help's promise that an existing file is never
// overwritten rests on creating the file only as a new name below.
const CommandInfo kInit = {
    "init",
    "Usage: sfxpack init [FILE]\n"
    "\n"
    "Writes a commented starting build manifest to FILE (default: installer.toml), for\n"
    "'sfxpack build -c FILE'. An existing file (or link) of that name is never overwritten.\n"
    "\n"
    "Options:\n"
    "  -q, --quiet   print only errors\n"
    "  -h, --help    this text\n"};

}  // namespace

int RunInitCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  // ParseCommand returns false when it has finished the call itself, for help or a bad option, and
  // leaves the exit code to return in exitCode.
  if (!ParseCommand(kInit, arguments, {}, console, parsed, exitCode)) return exitCode;
  if (parsed.positional.size() > 1) return UsageError(console, kInit, L"too many arguments");
  // With no argument the manifest goes to installer.toml in the current folder; at most one
  // positional argument is accepted as the path.
  const std::wstring path = parsed.positional.empty() ? L"installer.toml" : parsed.positional[0];
  const std::wstring name = PathBaseName(path);
  std::wstring folderPath = PathFolder(path);
  // A bare file name has no folder part, so the folder falls back to ".", and the file is then
  // created by name inside the held folder.
  if (folderPath.empty()) folderPath = L".";
  CFolder folder;
  CUFile file;
  if (!folder.Hold(folderPath.c_str())) {
    console.Error(L"folder '" + folderPath + L"' cannot be opened: " +
                  Utf8ToWide(DescribeResult(folder.LastError())));
    return kExitWriteError;
  }
  // Creation fails rather than replacing an existing name; error 183 is reported as the name
  // already existing, any other error with its description, and both exit with kExitWriteError.
  if (!folder.CreateNewChildFile(name, file, false)) {
    console.Error(L"'" + path + L"' " +
                  (folder.LastError() == 183 ? std::wstring(L"already exists; it is left as it is")
                                             : L"cannot be created: " +
                                                   Utf8ToWide(DescribeResult(folder.LastError()))));
    return kExitWriteError;
  }
  const std::string text = kStarterManifest;
  uint32_t written = 0;
  // A short write counts as a failure too; the file is closed before it is deleted so that no
  // partial manifest is left behind.
  if (!file.Write(text.data(), static_cast<uint32_t>(text.size()), &written) ||
      written != text.size()) {
    file.Close();
    folder.DeleteChildFile(name);
    console.Error(L"'" + path + L"' cannot be written");
    return kExitWriteError;
  }
  file.Close();
  // On success the message repeats the path inside the exact build command that reads it.
  console.Print("wrote " + WideToUtf8(path) + "; edit it, then: sfxpack build -c " +
                WideToUtf8(path) + "\n");
  return kExitOk;
}
