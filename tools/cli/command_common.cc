#include "tools/cli/command_common.h"

#include <cstdio>

#include "tools/cli/exit_codes.h"
#include "tools/package/file_bytes.h"
#include "tools/package/key_block_image.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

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

int UsageError(const Console& console, const CommandInfo& info, const std::wstring& message) {
  const std::wstring command = Utf8ToWide(info.name);
  console.Error(command + L": " + message + L" (see 'sfxpack " + command + L" --help')");
  return kExitUsage;
}

int LoadSigner(const Console& console, const ParsedOptions& parsed, const std::vector<int>& needed,
               std::unique_ptr<KeyFileSigner>& signer) {
  std::wstring path = parsed.Value(L"key");
  if (path.empty() && !ReadEnvironment(kKeyFileVariable, path)) path.clear();
  if (path.empty()) {
    console.Error(L"no key file: give --key KEYFILE (or set SFXPACK_KEY_FILE); "
                  L"'sfxpack keygen' makes one");
    return kExitUsage;
  }
  std::vector<uint8_t> bytes;
  std::wstring readError;
  if (!ReadWholeFile(path, bytes, readError)) {
    console.Error(L"key file '" + path + L"' " + readError);
    return kExitKeyError;
  }
  std::vector<DsaKeyPair> keys;
  std::string error;
  if (!ParseKeyFile(std::string(bytes.begin(), bytes.end()), WideToUtf8(path), keys, error)) {
    console.Error(L"key file: " + Utf8ToWide(error));
    return kExitKeyError;
  }
  signer.reset(new KeyFileSigner(std::move(keys)));
  for (int index : needed) {
    if (!signer->HasPrivateKey(index)) {
      console.Error(L"key file '" + path + L"' has no private key " + std::to_wstring(index) +
                    L" (a public key file cannot sign)");
      signer.reset();
      return kExitKeyError;
    }
  }
  return kExitOk;
}

void WarnAboutKeys(const Console& console, const KeyFileSigner& signer,
                   const std::vector<int>& used) {
  bool test = false;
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

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(value));
  return text;
}

std::string DescribeResult(uint32_t result) {
  const char* meaning = nullptr;
  switch (result) {
    case kOk: meaning = "success"; break;
    case kErrFileNotFound: meaning = "file not found"; break;
    case 3: meaning = "path not found"; break;
    case 5: meaning = "access denied"; break;
    case kErrNotEnoughMemory: meaning = "not enough memory"; break;
    case kErrReadFault: meaning = "an input could not be read to its end"; break;
    case kErrCannotMake: meaning = "cannot create the file"; break;
    case kErrInvalidParameter: meaning = "the directory's MODE is missing or wrong"; break;
    case kErrDiskFull: meaning = "disk full"; break;
    case kErrInvalidName: meaning = "an entry name is not a bare file name"; break;
    case kErrInvalidFile: meaning = "not a valid package"; break;
    case kResultNotAuthentic: meaning = "not authentic"; break;
    case kResultBadRecord: meaning = "a record cannot be decoded, or the file is shorter than its signed range"; break;
    case 0xFFFFFFFFu: meaning = "the directory's CMDP chunk is malformed"; break;
    default: break;
  }
  const std::string number = result < 0x10000 ? std::to_string(result) : Hex32(result);
  return meaning ? number + " (" + meaning + ")" : number;
}

std::string UtcTimeText(int64_t seconds) {
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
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
  bool unreadable = false;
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
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(keyFile, bytes, reason)) {
    console.Error(L"key file '" + keyFile + L"' " + reason);
    exitCode = kExitKeyError;
    return false;
  }
  std::vector<DsaKeyPair> pairs;
  std::string error;
  if (!ParseKeyFile(std::string(bytes.begin(), bytes.end()), WideToUtf8(keyFile), pairs, error) ||
      !KeySetFromKeyFile(pairs, keys)) {
    console.Error(L"key file: " + Utf8ToWide(error.empty() ? "holds no usable key" : error));
    exitCode = kExitKeyError;
    return false;
  }
  keys.SetTestSet(IsPublishedTestSet(keys));
  return true;
}
