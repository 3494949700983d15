#include "sfx_version.h"

#include "auth/dsa_keys.h"
#include "tools/cli/command_common.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/package/text_convert.h"

namespace {

const char kVersion[] = "sfxpack " SFX_VERSION_TEXT;

const char kOverview[] =
    "Usage: sfxpack COMMAND [options] [arguments]\n"
    "\n"
    "Builds and inspects self-extracting setup packages.\n"
    "\n"
    "Commands:\n"
    "  init     write a commented starting build manifest (installer.toml)\n"
    "  build    append a signed package of a setup program and files to the bootstrapper\n"
    "  list     show a package's name, command-line template and entries\n"
    "  verify   check a package's signatures the way the bootstrapper does\n"
    "  extract  write what the bootstrapper would unpack into a folder\n"
    "  sign     code-sign a package (Authenticode) and keep its closing block valid\n"
    "  resign   renew the closing signature after code signing\n"
    "  compare  tell whether two packages are the same, apart from their signatures\n"
    "  keygen   make a new key set\n"
    "\n"
    "'sfxpack COMMAND --help' describes each command; 'sfxpack --version' prints the version.\n"
    "\n"
    "Exit codes: 0 success; 1 the package does not verify, open or extract; 2 usage error;\n"
    "3 an input cannot be read; 4 an input is refused (entry name, stub, 2 GiB limit, text);\n"
    "5 an output cannot be written; 6 key file missing, malformed or without a needed private\n"
    "key; 7 compare: only signature blocks differ; 8 compare: other bytes differ; 9 internal\n"
    "error (out of memory, codec failure); 10 code signing failed or did not settle; 130\n"
    "interrupted.\n";

struct Command {
  const char* name;
  int (*run)(const std::vector<std::wstring>&, Console&);
};

const Command kCommands[] = {
    {"build", RunBuildCommand},     {"list", RunListCommand},     {"verify", RunVerifyCommand},
    {"extract", RunExtractCommand}, {"resign", RunResignCommand}, {"keygen", RunKeygenCommand},
    {"compare", RunCompareCommand},
    {"sign", RunSignCommand},       {"init", RunInitCommand},
};

}  // namespace

int RunSfxpack(const std::vector<std::wstring>& arguments, Console& console) {
  if (arguments.empty()) {
    console.err(kOverview);
    return kExitUsage;
  }
  const std::wstring& first = arguments[0];
  if (first == L"--help" || first == L"-h" || first == L"help") {
    if (arguments.size() == 2) {
      for (const auto& command : kCommands) {
        if (arguments[1] == Utf8ToWide(command.name)) return command.run({L"--help"}, console);
      }
    }
    console.PrintResult(kOverview);
    return kExitOk;
  }
  if (first == L"--version") {
    console.PrintResult(std::string(kVersion) + "\n");
    return kExitOk;
  }
  for (const auto& command : kCommands) {
    if (first == Utf8ToWide(command.name)) {
      return command.run(std::vector<std::wstring>(arguments.begin() + 1, arguments.end()),
                         console);
    }
  }
  console.Error(L"unknown command '" + first + L"' (see 'sfxpack --help')");
  return kExitUsage;
}
