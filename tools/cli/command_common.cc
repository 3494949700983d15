/*
 * Gathers the steps each sfxpack command repeats around its own work. A command first calls
 * ParseCommand and, when it returns false, returns the exit code it left at once. Later failures
 * go through UsageError or ReportError, which print one line and hand back an exit code. Keys come
 * from LoadSigner when signing, or from PackageCheckKeys when a package is checked. No state is
 * kept between calls.
 */
#include "tools/cli/command_common.h"

#include <cstdio>

#include "tools/cli/exit_codes.h"
#include "tools/package/key_block_image.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

// `specs` is taken by value, so appending the shared options leaves the caller's list untouched.
// Help is looked at only after a successful parse, so 'compare --help --bogus' gives a usage
// error, not the help text.
bool ParseCommand(const CommandInfo& info, const std::vector<std::wstring>& arguments,
                  std::vector<OptionSpec> specs, Console& console, ParsedOptions& parsed,
                  int& exitCode) {
  specs.push_back({L"help", L'h', false});
  specs.push_back({L"json", 0, false});
  specs.push_back({L"quiet", L'q', false});
  std::wstring error;
  if (!ParseOptions(arguments, specs, parsed, error)) {
    exitCode = UsageError(console, info, error);
    return false;
  }
  if (parsed.Has(L"help")) {
    console.PrintResult(info.usage);
    exitCode = 0;
    return false;
  }
  console.quiet = console.quiet || parsed.Has(L"quiet");
  return true;
}

// With name "compare" and message "too many arguments" the line is "compare: too many arguments
// (see 'sfxpack compare --help')". The result is always kExitUsage, so callers can return it
// directly.
int UsageError(const Console& console, const CommandInfo& info, const std::wstring& message) {
  const std::wstring command = Utf8ToWide(info.name);
  console.Error(command + L": " + message + L" (see 'sfxpack " + command + L" --help')");
  return kExitUsage;
}

int ReportError(const Console& console, const PackageError& error) {
  console.Error(error.detail);
  return ExitCodeFor(error.kind);
}

std::wstring KeyFilePath(const ParsedOptions& parsed) {
  std::wstring path = parsed.Value(L"key");
  // --key wins. The variable is read only when --key is empty, and whatever a failed read left in
  // `path` is cleared, so the result is empty rather than partial.
  if (path.empty() && !ReadEnvironment(kKeyFileVariable, path)) path.clear();
  return path;
}

int LoadSigner(const Console& console, const ParsedOptions& parsed, const std::vector<int>& needed,
               std::unique_ptr<KeyFileSigner>& signer) {
  const std::wstring path = KeyFilePath(parsed);
  if (path.empty()) {
    console.Error(L"no key file: give --key KEYFILE (or set SFXPACK_KEY_FILE); "
                  L"'sfxpack keygen' makes one");
    return kExitUsage;
  }
  PackageError error;
  signer = LoadKeyFileSigner(path, needed, error);
  return signer ? kExitOk : ReportError(console, error);
}

void WarnAboutKeys(const Console& console, const KeyFileSigner& signer,
                   const std::vector<int>& used) {
  bool test = false;
  // A single test key among `used` is enough to print the warning once; indexes outside `used` are
  // never looked at.
  for (int index : used) test = test || signer.IsTestKey(index);
  if (test) {
    console.err(
        "sfxpack: warning: ******************************************************************\n"
        "sfxpack: warning: SIGNING WITH THE PUBLISHED TEST KEYS. Their private halves are public,\n"
        "sfxpack: warning: so anyone can make packages that these keys accept. Never ship this\n"
        "sfxpack: warning: package; release builds use a key set made with 'sfxpack keygen'.\n"
        "sfxpack: warning: ******************************************************************\n");
  }
}

std::string UtcTimeText(int64_t seconds) {
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  int64_t days = seconds / 86400;
  // C++ division truncates toward zero, so a negative time is pulled back one day. For -1, days is
  // 0 and rest is -1, which become rest 86399 and days -1, printed as 1969-12-31 23:59:59.
  int64_t rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  // Month indexes count from March, so 10 and 11 are January and February, and those two months
  // belong to the following year, hence the +1 below. Tracing seconds 0 gives dayOfYear 306,
  // monthIndex 10, day 1, month 1 and year 369 + 1600 + 1 = 1970.
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

bool PackageCheckKeys(const Console& console, const std::wstring& path,
                      const std::wstring& keyFile, DsaKeySet& keys, DsaKeySet& own,
                      int& exitCode) {
  std::wstring reason;
  // A missing file, a folder or one without read access is told in the system's words here,
  // before anything tries to read it as a package.
  if (!CheckReadableFile(path, reason)) {
    console.Error(L"'" + path + L"' cannot be read: " + reason);
    exitCode = kExitReadError;
    return false;
  }
  bool unreadable = false;
  // The package's own set is read even when a key file is given, so the caller always gets `own`.
  // When this read reports `unreadable`, the call fails with kExitReadError whichever set was
  // asked for.
  const bool hasOwn = ReadInstallerKeySet(path, own, reason, &unreadable);
  if (unreadable) {
    console.Error(L"'" + path + L"' " + reason);
    exitCode = kExitReadError;
    return false;
  }
  if (keyFile.empty()) {
    if (!hasOwn) {
      console.Error(L"'" + path + L"' " + reason);
      exitCode = kExitRejected;
      return false;
    }
    if (!own.HasKeys()) {
      console.Error(L"'" + path + L"' carries no keys: its stub is the keyless template that "
                    L"'sfxpack build' stamps, so it accepts nothing");
      exitCode = kExitRejected;
      return false;
    }
    keys = own;
    return true;
  }
  std::vector<DsaKeyPair> pairs;
  PackageError error;
  if (!ReadKeyFile(keyFile, pairs, error)) {
    exitCode = ReportError(console, error);
    return false;
  }
  if (!KeyFileSigner(std::move(pairs)).PublicKeys(keys)) {
    console.Error(L"key file: holds no usable key");
    exitCode = kExitKeyError;
    return false;
  }
  return true;
}

bool RunsFromBuildTree() {
  // out/linux/sfxpack and out/windows/sfxpack.exe lie two levels under the source tree; an
  // installed tool has share/sfxstub beside its folder (/usr/bin, an unpacked root), and
  // nothing of a source tree above it.
  std::wstring folder = ExecutablePath();
  // Walks up at most three parent folders. For /usr/bin/sfxpack, level 0 checks /usr/bin for build
  // markers, then level 1 finds /usr/share/sfxstub and answers false. A binary at
  // SRC/out/linux/sfxpack reaches SRC at level 2 and answers true. The loop stops before a path
  // would be cut down to the bare root.
  for (int level = 0; level < 3; ++level) {
    const size_t separator = folder.find_last_of(L"\\/");
    if (separator == std::wstring::npos || separator == 0) break;
    folder.resize(separator);
    PathFacts facts;
    if (level == 1 && ExaminePath(PathJoin(PathJoin(folder, L"share"), L"sfxstub"), facts)) {
      return false;
    }
    if (ExaminePath(PathJoin(folder, L"CMakeCache.txt"), facts) ||
        ExaminePath(PathJoin(PathJoin(folder, L"cmake"), L"check_layers.py"), facts)) {
      return true;
    }
  }
  return false;
}
