// What the sfxpack commands share: option parsing with the common options (--help, --json,
// --quiet), the key file, result-code descriptions and output formatting.
#pragma once
#include "auth/dsa_keys.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "tools/cli/cli_options.h"
#include "tools/cli/console.h"
#include "tools/package/package_error.h"
#include "tools/package/package_signer.h"
#include "tools/package/result_text.h"

struct CommandInfo {
  const char* name;
  const char* usage;  // the full --help text
};

// Parses `arguments` with `specs` plus --help/-h, --json and --quiet/-q. On --help prints the
// usage and returns false with `exitCode` 0; on a bad option prints a one-line error and
// returns false with kExitUsage. Sets console.quiet.
bool ParseCommand(const CommandInfo& info, const std::vector<std::wstring>& arguments,
                  std::vector<OptionSpec> specs, Console& console, ParsedOptions& parsed,
                  int& exitCode);

// A usage error: "sfxpack: error: <command>: <message> (see 'sfxpack <command> --help')".
int UsageError(const Console& console, const CommandInfo& info, const std::wstring& message);

// Prints the package library's error and returns its exit code.
int ReportError(const Console& console, const PackageError& error);

// The key file named by --key, else by the SFXPACK_KEY_FILE variable; empty when neither is.
std::wstring KeyFilePath(const ParsedOptions& parsed);

// The key file of KeyFilePath. Returns 0 and the signer, or prints the error and returns
// kExitUsage (none given) or kExitKeyError (unusable). `needed` lists the indexes whose private
// value must be present.
int LoadSigner(const Console& console, const ParsedOptions& parsed,
               const std::vector<int>& needed, std::unique_ptr<KeyFileSigner>& signer);

// Prints the loud warning about the published test keys and the note about keys this
// sfxpack does not know, for the keys about to be used.
void WarnAboutKeys(const Console& console, const KeyFileSigner& signer,
                   const std::vector<int>& used);

// "2024-05-01 12:00:00 UTC" for seconds since 1970-01-01 00:00 UTC.
std::string UtcTimeText(int64_t seconds);

constexpr const wchar_t* kKeyFileVariable = L"SFXPACK_KEY_FILE";

// The keys a package is checked with: its own stub's (what the installer accepts), or, when
// `keyFile` is not empty, the public halves of that key file. `own` receives the package's own
// set when it can be read (empty otherwise). False, after a one-line error, when the chosen
// set cannot be had; `exitCode` then holds the exit code.
bool PackageCheckKeys(const Console& console, const std::wstring& path,
                      const std::wstring& keyFile, DsaKeySet& keys, DsaKeySet& own,
                      int& exitCode);


// True when this sfxpack runs from a build of the source tree (out/linux/, out/windows/ or a
// CMake build folder) rather than from an installed package, so that advice about building the
// tree is given only where it applies.
bool RunsFromBuildTree();
