// The sfxpack commands. Each takes the arguments after its name and returns the process exit
// code (tools/exit_codes.h); everything it prints goes through the console.
#pragma once
#include <string>
#include <vector>

#include "tools/cli/console.h"

int RunSfxpack(const std::vector<std::wstring>& arguments, Console& console);

// Runs sfxpack on the process's standard output and error (the programs' entry points).
// A failure to flush the results gives exit code 5.
int RunSfxpackOnStandardStreams(const std::vector<std::wstring>& arguments);

int RunBuildCommand(const std::vector<std::wstring>& arguments, Console& console);
int RunListCommand(const std::vector<std::wstring>& arguments, Console& console);
int RunVerifyCommand(const std::vector<std::wstring>& arguments, Console& console);
int RunExtractCommand(const std::vector<std::wstring>& arguments, Console& console);
int RunKeygenCommand(const std::vector<std::wstring>& arguments, Console& console);
int RunCompareCommand(const std::vector<std::wstring>& arguments, Console& console);
int RunResignCommand(const std::vector<std::wstring>& arguments, Console& console);
int RunSignCommand(const std::vector<std::wstring>& arguments, Console& console);
int RunInitCommand(const std::vector<std::wstring>& arguments, Console& console);
