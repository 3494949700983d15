// The code-signing step shared by `sfxpack sign` and `sfxpack build` with a sign command.
#pragma once
#include <string>

#include "tools/cli/cli_options.h"
#include "tools/cli/console.h"
#include "tools/package/package_codesign.h"

// Signs the package at `source` into `target` (package_codesign.h) with `commandText`
// (sign_command.h) run in `workingFolder` (empty: the current one), the --sign-timeout of
// `parsed`, and its key file and --key-index for the closing block. Each signing is a step of
// -v; what the signer printed is shown after a failure, and after a success unless quiet.
// Returns 0 or the exit code, after one error line (none for an interrupt: kExitInterrupted,
// which the caller reports); `target` is then untouched.
int CodeSignWithOptions(const Console& console, const std::wstring& source,
                        const std::wstring& target, const std::wstring& commandText,
                        const std::wstring& workingFolder, const ParsedOptions& parsed,
                        CodeSignOutcome& outcome);

// The option `sign` and `build` take for the signer's time limit.
constexpr const wchar_t* kSignTimeoutOption = L"sign-timeout";
