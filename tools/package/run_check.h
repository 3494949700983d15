// What `sfxpack build` knows before anything is written about a package for the stock setup
// that cannot run: a --run program that is neither packed nor for the system to find, and a
// --target the stock setup refuses. The rules (docs/sfxpack.md):
//   - the program is the command's first word (a "quoted" one may hold spaces);
//   - one that names a packed file (folders by '\' or '/', letter case ignored, as Windows
//     finds files) runs from the target folder;
//   - one that starts with '%' (a variable, expanded at install time) or is a full path
//     (C:\..., \\server\..., \...) is the system's to find, and is taken as it is;
//   - any other with a folder in it names a packed file that is not there: refused;
//   - a bare name without extension or with .exe or .com may be a program of Windows' own
//     (cmd, msiexec, powershell ...): taken, with a warning unless it is one of those;
//   - a bare name with another extension (install.cmd, setup.msi) is not packed: refused;
//   - a script (.cmd, .bat) whose name holds ", % or ! is refused, as the stock setup refuses
//     to hand such a path to the command interpreter.
// A --target must be a full path or start with a variable ('%'); empty: the user's /target.
#pragma once
#include <string>
#include <vector>

enum class RunProgramVerdict {
  kPacked,     // one of the package's files
  kSystem,     // the system's to find; fine
  kUncertain,  // a bare program the package does not hold: warn
  kRefused,    // cannot run: refuse the build
};

struct RunProgramCheck {
  RunProgramVerdict verdict = RunProgramVerdict::kRefused;
  std::wstring program;  // the command's first word
  std::wstring reason;   // one line for kUncertain and kRefused
};

// Checks the --run command against the package's file paths (UTF-8, '/' between folders).
RunProgramCheck CheckRunProgram(const std::wstring& command,
                                const std::vector<std::string>& packedPaths);

// True when the stock setup can take `target` as its target folder; false with `reason`.
bool CheckTargetFolder(const std::wstring& target, std::wstring& reason);
