// sfxpack list and sfxpack verify: what the bootstrapper sees in a package.
#include <new>
#include <thread>

#include "archive/sfx_archive.h"
#include "auth/auth.h"
#include "auth/pe_header.h"
#include "auth/record_block.h"
#include "auth/signing.h"
#include "io/gen_file.h"
#include "tools/cli/command_common.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_writer.h"
#include "tools/package/key_block_image.h"
#include "tools/package/package_builder.h"
#include "tools/package/text_convert.h"

namespace {

const CommandInfo kList = {
    "list",
    "Usage: sfxpack list [--json] [--keys KEYFILE] FILE\n"
    "\n"
    "Opens the package as its bootstrapper does (authentication first, with the keys its own\n"
    "stub carries) and prints its name,\n"
    "its setup command-line template, where the setup program's record lies, and every entry\n"
    "with its offset, length and time.\n"
    "\n"
    "Options:\n"
    "  --keys FILE   open with this key file's public keys instead\n"
    "  --json        print JSON\n"
    "  -q, --quiet   print nothing; the exit code tells whether the package opens\n"
    "  -h, --help    this text\n"};

const CommandInfo kVerify = {
    "verify",
    "Usage: sfxpack verify [--json] [--keys KEYFILE] FILE\n"
    "\n"
    "Checks a package as the installer checks itself, with the keys its own stub carries (or,\n"
    "with --keys, the public keys of KEYFILE, saying when the package's own keys differ): which\n"
    "key set that is (the published test set, or a SHA-256 fingerprint), the closing block's\n"
    "kind, the key that verified it, the result code and whether it authenticates the package (a signature\n"
    "does, a digest block never); whether the bootstrapper opens the package; each entry's own\n"
    "signature block (key 0); and whether the file carries an Authenticode certificate table.\n"
    "Exit code 0 only when all of these pass.\n"
    "\n"
    "Options:\n"
    "  --keys FILE   check with this key file's public keys (a public or a private key file)\n"
    "  --json        print JSON\n"
    "  -q, --quiet   print nothing; only the exit code\n"
    "  -h, --help    this text\n"};

bool SinglePath(const CommandInfo& info, const ParsedOptions& parsed, const Console& console,
                std::wstring& path, int& exitCode) {
  if (parsed.positional.size() != 1) {
    exitCode = UsageError(console, info, parsed.positional.empty() ? L"missing FILE"
                                                                   : L"too many arguments");
    return false;
  }
  path = parsed.positional[0];
  return true;
}

// True when the region ends in a binary signature block that verifies over the bytes before
// it with the record key.
bool RecordBlockVerifies(const DsaKeySet& keys, CUFile& file, uint32_t offset, uint32_t length) {
  if (!keys.HasKeys() || !SeekToOffset(file, offset)) return false;
  uint8_t* block = file.ReadBlock(length);
  if (!block) return false;
  BlockGuard guard(file, block);
  return VerifyTrailingSignatureBlock(block, length, keys.Key(kRecordKeyIndex)) == kOk;
}

// Why no closing block counts, when the certificate table explains it; empty otherwise.
std::string CertificateTableFaultText(const std::wstring& path) {
  CUFile file;
  if (!file.OpenRead(path.c_str())) return "";
  switch (FindCertificateTableFault(file)) {
    case CertificateTableFault::TableNotLast:
      return "the certificate table named in the PE header does not end the file";
    case CertificateTableFault::BlockInsideTable:
      return "a closing block lies inside the certificate table, where none counts (only a "
             "block just before the table does)";
    case CertificateTableFault::None:
      break;
  }
  return "";
}

bool ReadHeaderFields(const std::wstring& path, PeHeaderFields& fields) {
  CUFile file;
  if (!file.OpenRead(path.c_str())) return false;
  const uint32_t size = std::min<uint32_t>(file.GetSize(), 4096);
  std::vector<uint8_t> header(size);
  uint32_t count = 0;
  return file.Read(header.data(), size, &count) && ReadPeHeaderFields(header.data(), count, fields);
}

}  // namespace

int RunListCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  std::wstring path;
  if (!ParseCommand(kList, arguments, {{L"keys", 0, true}}, console, parsed, exitCode) ||
      !SinglePath(kList, parsed, console, path, exitCode)) {
    return exitCode;
  }
  DsaKeySet keys, own;
  if (!PackageCheckKeys(console, path, parsed.Value(L"keys", L""), keys, own, exitCode)) {
    return exitCode;
  }
  SfxArchive archive;
  // The main program is not needed here: nothing is decoded ahead.
  const ResultCode opened = archive.Open(path.c_str(), keys, SfxArchive::CheckOrder::CheckFirst);
  if (opened != 0) {
    console.Error(L"'" + path + L"' does not open as a package: result " +
                  Utf8ToWide(DescribeResult(opened)) +
                  L"; 'sfxpack verify' tells more");
    return kExitRejected;
  }
  const SfxEntry* mainEntry = nullptr;
  for (const auto& entry : archive.entries) {
    if (entry.offset == archive.mainOffset && entry.length == archive.mainLength) {
      mainEntry = &entry;
      break;
    }
  }
  if (parsed.Has(L"json")) {
    JsonWriter writer;
    writer.BeginObject()
        .String("file", WideToUtf8(path))
        .String("packageName", WideToUtf8(archive.packageName))
        .String("commandTemplate", WideToUtf8(archive.commandTemplate))
        .BeginObject("main")
        .Number("offset", archive.mainOffset)
        .Number("length", archive.mainLength);
    if (mainEntry) {
      writer.String("entry", WideToUtf8(mainEntry->name));
    } else {
      writer.Null("entry");
    }
    writer.EndObject().BeginArray("entries");
    for (const auto& entry : archive.entries) {
      writer.BeginObject()
          .String("name", WideToUtf8(entry.name))
          .Number("offset", entry.offset)
          .Number("length", entry.length)
          .Number("time", entry.time)
          .String("timeText", UtcTimeText(entry.time))
          .EndObject();
    }
    writer.EndArray().EndObject();
    if (!console.quiet) console.PrintResult(writer.Text());
    return kExitOk;
  }
  std::string text = "package:  " + WideToUtf8(archive.packageName) + "\n" +
                     "template: " + WideToUtf8(archive.commandTemplate) + "\n" +
                     "main:     offset " + std::to_string(archive.mainOffset) + ", length " +
                     std::to_string(archive.mainLength) +
                     (mainEntry ? " (entry " + WideToUtf8(mainEntry->name) + ")" : "") + "\n" +
                     "entries:  " + std::to_string(archive.entries.size()) + "\n";
  char line[128];
  std::snprintf(line, sizeof(line), "  %10s %10s  %-23s  %s\n", "offset", "length", "time", "name");
  text += line;
  for (const auto& entry : archive.entries) {
    std::snprintf(line, sizeof(line), "  %10u %10u  %-23s  ", entry.offset, entry.length,
                  UtcTimeText(entry.time).c_str());
    text += line + WideToUtf8(entry.name) + "\n";
  }
  console.Print(text);
  return kExitOk;
}

int RunVerifyCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  std::wstring path;
  if (!ParseCommand(kVerify, arguments, {{L"keys", 0, true}}, console, parsed, exitCode) ||
      !SinglePath(kVerify, parsed, console, path, exitCode)) {
    return exitCode;
  }
  const std::wstring keyFile = parsed.Value(L"keys", L"");
  DsaKeySet keys, own;
  if (!PackageCheckKeys(console, path, keyFile, keys, own, exitCode)) return exitCode;
  const bool ownDiffer = !keyFile.empty() && !own.SameKeysAs(keys);
  AuthBlock block;
  const ResultCode found =
      FindAuthBlock(path.c_str(), block.payload, &block.signedEnd, &block.kind);
  const AuthBlockKind kind = block.kind;
  const uint32_t signedEnd = block.signedEnd;
  if (found != kOk && found != kResultNotAuthentic) {
    console.Error(L"'" + path + L"' cannot be read: result " + Utf8ToWide(DescribeResult(found)));
    return kExitReadError;
  }
  const bool hasBlock = found == kOk;
  const std::string tableFault = CertificateTableFaultText(path);
  int keyUsed = -1;
  ResultCode result = found;
  // The closing block's check reads the whole file, and so do opening the package and checking
  // each entry's block: the first runs on a second thread beside the other two.
  std::thread closingCheck;
  if (hasBlock) {
    const AuthClass authClass =
        kind == AuthBlockKind::TextDigest ? AuthClass::DigestClass : AuthClass::SignatureClass;
    closingCheck = std::thread([&, authClass] {
      try {
        // The block found above: the file is not searched again.
        result = VerifyAuthBlock(authClass, path.c_str(), block, &keyUsed, keys);
      } catch (const std::bad_alloc&) {
        result = kErrNotEnoughMemory;
      }
    });
  }
  SfxArchive archive;
  ResultCode opened = 0;
  int entriesVerified = 0;
  std::vector<std::wstring> failedEntries;
  try {
    // The main program is not needed here: nothing is decoded ahead.
    opened = archive.Open(path.c_str(), keys, SfxArchive::CheckOrder::CheckFirst);
    if (opened == 0) {
      for (const auto& entry : archive.entries) {
        if (RecordBlockVerifies(keys, archive.file, entry.offset, entry.length)) {
          ++entriesVerified;
        } else {
          failedEntries.push_back(entry.name);
        }
      }
    }
  } catch (...) {
    if (closingCheck.joinable()) closingCheck.join();
    throw;
  }
  if (closingCheck.joinable()) closingCheck.join();
  PeHeaderFields pe;
  const bool isPe = ReadHeaderFields(path, pe);
  const bool codeSigned = isPe && IsCodeSigned(pe);
  // A digest block matches its digest whoever computed it: only a signature authenticates.
  const bool digestOnly = hasBlock && kind == AuthBlockKind::TextDigest;
  const bool authenticated = result == kOk && !digestOnly;
  const bool passed = authenticated && opened == 0 && failedEntries.empty();

  if (parsed.Has(L"json")) {
    JsonWriter writer;
    writer.BeginObject().String("file", WideToUtf8(path));
    writer.BeginObject("keys")
        .String("source", keyFile.empty() ? "package" : "file")
        .String("fingerprint", KeySetFingerprint(keys))
        .Bool("publishedTestSet", IsPublishedTestSet(keys))
        .String("packageFingerprint", own.HasKeys() ? KeySetFingerprint(own) : "")
        .Bool("packageKeysDiffer", ownDiffer)
        .EndObject();
    if (hasBlock) {
      writer.BeginObject("closing")
          .String("kind", AuthBlockKindName(kind))
          .Number("signedEnd", signedEnd);
    } else {
      writer.BeginObject("closing").Null("kind").Null("signedEnd");
    }
    if (tableFault.empty()) {
      writer.Null("placementFault");
    } else {
      writer.String("placementFault", tableFault);
    }
    writer.Number("result", result).String("resultText", DescribeResult(result));
    if (keyUsed >= 0) {
      writer.Number("key", keyUsed);
    } else {
      writer.Null("key");
    }
    writer.Bool("authenticated", authenticated).EndObject()
        .Number("openResult", opened)
        .String("openResultText", DescribeResult(opened))
        .Number("entriesVerified", entriesVerified)
        .BeginArray("entriesFailed");
    for (const auto& name : failedEntries) writer.String(nullptr, WideToUtf8(name));
    writer.EndArray().BeginObject("authenticode").Bool("present", codeSigned);
    if (codeSigned) {
      writer.Number("tableOffset", pe.certificateTableOffset)
          .Number("tableSize", pe.certificateTableSize);
    }
    writer.EndObject().Bool("passed", passed).EndObject();
    if (!console.quiet) console.PrintResult(writer.Text());
  } else {
    std::string text = "keys:           " +
                       (keyFile.empty() ? std::string("the package's own, ")
                                        : "from " + WideToUtf8(keyFile) + ", ") +
                       DescribeKeySet(keys) + "\n";
    if (ownDiffer) text += "                the package's own differ: " + DescribeKeySet(own) + "\n";
    text += "closing block:  ";
    if (hasBlock) {
      text += std::string(AuthBlockKindName(kind)) + " (signed range 0.." + std::to_string(signedEnd) + ")\n";
    } else {
      text += "none\n";
    }
    if (!tableFault.empty()) text += "                refused: " + tableFault + "\n";
    text += "verification:   " + DescribeResult(result);
    if (keyUsed >= 0) text += ", key " + std::to_string(keyUsed);
    if (digestOnly) text += "; a digest anyone can compute";
    text += authenticated ? "\nauthenticated:  yes" : "\nauthenticated:  no";
    text += "\nopens:          " + DescribeResult(opened) + "\n";
    if (opened == 0) {
      text += "entry blocks:   " + std::to_string(entriesVerified) + " of " +
              std::to_string(archive.entries.size()) + " verify with key 0\n";
      for (const auto& name : failedEntries) text += "  fails: " + WideToUtf8(name) + "\n";
    }
    text += "authenticode:   ";
    text += codeSigned ? "certificate table at " + std::to_string(pe.certificateTableOffset) +
                             ", " + std::to_string(pe.certificateTableSize) + " bytes\n"
                       : std::string("none\n");
    text += passed ? "OK\n" : "FAILED\n";
    console.Print(text);
  }
  if (IsPublishedTestSet(keys)) {
    console.Warning(L"checked with the published TEST keys: anyone can sign for them; never "
                    L"ship such an installer");
  }
  if (ownDiffer) {
    console.Warning(L"the package's own keys differ from '" + keyFile +
                    L"': the installer checks itself with its own");
  }
  if (digestOnly) {
    console.Error(L"'" + path + L"' is not authenticated: its closing block is a digest, which "
                  L"anyone can compute, and the bootstrapper refuses it");
  } else if (!passed) {
    console.Error(L"'" + path + L"' does not pass verification" +
                  (tableFault.empty() ? L"" : L": " + Utf8ToWide(tableFault)));
  }
  return passed ? kExitOk : kExitRejected;
}
