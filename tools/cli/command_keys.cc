// sfxpack keygen and sfxpack resign: the key set, and renewing a closing block in place.
#include "io/file_system.h"
#include "io/folder.h"
#include "tools/cli/command_common.h"
#include "tools/cli/commands.h"
#include "tools/cli/dsa_keygen.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_writer.h"
#include "tools/package/file_bytes.h"
#include "tools/package/package_resign.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

// Creates `name` in the held folder as a new file (never through a link, never over anything
// already there) and writes `bytes`; a file it made is deleted again when the write fails.
bool WriteNewFile(CFolder& folder, const wchar_t* name, const std::string& bytes, bool ownerOnly,
                  std::wstring& error) {
  CUFile file;
  // On failure the function returns without deleting anything, because the name may belong to an
  // entry this call did not create.
  if (!folder.CreateNewChildFile(name, file, ownerOnly)) {
    error = Utf8ToWide(DescribeResult(folder.LastError()));
    return false;
  }
  uint32_t written = 0;
  // A short write is treated like a failed one, since a partial key file must not stay behind.
  if (file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written) &&
      written == bytes.size()) {
    return true;
  }
  error = Utf8ToWide(DescribeResult(file.LastError()));
  // The handle is closed first so the file can be deleted by name while nothing holds it open.
  file.Close();
  folder.DeleteChildFile(name);
  return false;
}

// The name and help text passed to ParseCommand and UsageError for keygen.
const CommandInfo kKeygen = {
    "keygen",
    "Usage: sfxpack keygen DIR\n"
    "\n"
    "Makes a new set of four DSA keys (1024-bit p, 160-bit q) in DIR, which is created when\n"
    "missing:\n"
    "  DIR/private-keys.json  the private key file for 'sfxpack build --key'; created readable\n"
    "                         by its owner only (0600); keep it out of every repository\n"
    "  DIR/public-keys.json   the public keys: 'sfxpack build' writes them into each installer\n"
    "                         it makes; 'sfxpack verify --keys' checks an installer with them\n"
    "Both are created new inside DIR: an existing file, folder or link (even a dangling one)\n"
    "of either name is refused, never overwritten or written through.\n"
    "\n"
    "Options:\n"
    "  --json        print the paths as JSON\n"
    "  -q, --quiet   print only errors\n"
    "  -h, --help    this text\n"};

// The name and help text passed to ParseCommand and UsageError for resign.
const CommandInfo kResign = {
    "resign",
    "Usage: sfxpack resign [--key KEYFILE] [--key-index N] [-o OUT] FILE\n"
    "\n"
    "Renews the closing block of a package whose header changed, typically by Authenticode\n"
    "code signing: clears the PE checksum (left as 0, 'not computed'), then re-signs the\n"
    "closing block in place unless it still verifies. Run it after every code signing; when it\n"
    "reports the block renewed, code-sign again. The order for a release is in the manual.\n"
    "\n"
    "Options:\n"
    "  --key KEYFILE     private key file (default: SFXPACK_KEY_FILE); needed to re-sign a\n"
    "                    binary block\n"
    "  --key-index N     key of the new signature: 1 (default), 0 or 2\n"
    "  -o, --output OUT  write the result there instead of replacing FILE\n"
    "  --json            print the outcome as JSON\n"
    "  -q, --quiet       print only errors and warnings\n"
    "  -h, --help        this text\n"};

// The files are created as children of the held folder by these bare names. PathJoin with DIR is
// used only for messages and output.
const wchar_t kPrivateName[] = L"private-keys.json";
const wchar_t kPublicName[] = L"public-keys.json";
// The number of keys requested from GenerateDsaKeySet and reported as "keys" in the JSON output.
constexpr int kKeySetSize = 4;

}  // namespace

// Runs keygen in a fixed order: check that DIR was given, create and hold the folder, refuse
// existing names, generate keys, write the public file, write the private file, then report. Write
// failures return kExitWriteError and a generation failure returns kExitInternal.
int RunKeygenCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  // keygen adds no options of its own. When ParseCommand returns false, the command ends with the
  // exit code it set.
  if (!ParseCommand(kKeygen, arguments, {}, console, parsed, exitCode)) return exitCode;
  if (parsed.positional.size() != 1) {
    return UsageError(console, kKeygen,
                      parsed.positional.empty() ? L"missing DIR" : L"too many arguments");
  }
  const std::wstring folder = parsed.positional[0];
  const std::wstring privatePath = PathJoin(folder, kPrivateName);
  const std::wstring publicPath = PathJoin(folder, kPublicName);
  // DIR and any missing parents are created here. The key files are then created only through the
  // held handle.
  if (!MakeFolders(folder)) {
    console.Error(L"folder '" + folder + L"' cannot be created: " + LastSystemErrorText());
    return kExitWriteError;
  }
  // Both files are made in the folder held open here, each created new and never through a
  // link, so neither a planted file nor a link, dangling or not, can redirect or replace them.
  CFolder keyFolder;
  std::wstring error;
  if (!keyFolder.Hold(folder.c_str())) {
    console.Error(L"folder '" + folder + L"' cannot be opened: " +
                  Utf8ToWide(DescribeResult(keyFolder.LastError())));
    return kExitWriteError;
  }
  // Both names are checked before generating, so a refusal costs no key generation and leaves no
  // file behind.
  for (const wchar_t* name : {kPublicName, kPrivateName}) {
    if (keyFolder.HasChild(name)) {
      console.Error(L"'" + PathJoin(folder, name) + L"' exists already (a file, a folder or a "
                    L"link); keygen never overwrites a key file nor writes through a link");
      return kExitWriteError;
    }
  }
  std::vector<DsaKeyPair> keys;
  std::string reason;
  // Generation failure is an internal error, since the arguments and the folder were already
  // accepted.
  if (!GenerateDsaKeySet(kKeySetSize, keys, reason)) {
    console.Error(L"key generation failed: " + Utf8ToWide(reason));
    return kExitInternal;
  }
  // The public file first: when the private one then fails, what has to be taken back is the
  // ordinary file, never an owner-only one that a restrictive DACL may keep from being deleted.
  if (!WriteNewFile(keyFolder, kPublicName, KeySetJson(keys, false), false, error)) {
    console.Error(L"'" + publicPath + L"' cannot be created: " + error);
    return kExitWriteError;
  }
  // ownerOnly is true, giving the private file the 0600 protection promised in the help text.
  if (!WriteNewFile(keyFolder, kPrivateName, KeySetJson(keys, true), true, error)) {
    console.Error(L"'" + privatePath + L"' cannot be created: " + error);
    // The public file is taken back so a failed run leaves no half key set. The result of the
    // delete is not checked.
    keyFolder.DeleteChildFile(kPublicName);
    return kExitWriteError;
  }
  if (parsed.Has(L"json")) {
    JsonWriter writer;
    writer.BeginObject()
        .String("privateKeyFile", WideToUtf8(privatePath))
        .String("publicKeyFile", WideToUtf8(publicPath))
        .Number("keys", kKeySetSize)
        .EndObject();
    // PrintResult ignores quiet, so quiet is tested here. The text branch relies on Print, which
    // skips output when quiet.
    if (!console.quiet) console.PrintResult(writer.Text());
  } else {
    std::string text = "private key file: " + WideToUtf8(privatePath) +
                       " (owner only; keep it secret)\npublic key file:  " +
                       WideToUtf8(publicPath) + "\nsign with: sfxpack build --key " +
                       WideToUtf8(privatePath) + " ...\n";
    // Building the bootstrapper with its own keys is a choice of the source tree; the installed
    // tool writes the public keys into every installer it builds.
    if (RunsFromBuildTree()) {
      text += "to build the bootstrapper and sfxpack with these keys: -DSFX_KEY_FILE=" +
              WideToUtf8(publicPath) + "\n";
    } else {
      text += "'sfxpack build' writes the public keys into each installer it makes; keeping "
              "and rotating keys: the manual (man sfxpack, keys.md)\n";
    }
    console.Print(text);
  }
  return kExitOk;
}

// Reads FILE whole, renews it in memory with ResignPackage, writes it only when something changed
// or -o names another file, then reports the outcome as text or JSON.
int RunResignCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  // All three options take a value. Only --output has a short form, -o.
  if (!ParseCommand(kResign, arguments,
                    {{L"key", 0, true}, {L"key-index", 0, true}, {L"output", L'o', true}},
                    console, parsed, exitCode)) {
    return exitCode;
  }
  if (parsed.positional.size() != 1) {
    return UsageError(console, kResign,
                      parsed.positional.empty() ? L"missing FILE" : L"too many arguments");
  }
  // Defaults to key 1. ParseBoundedNumber accepts only 0 to 2, matching the help text.
  unsigned long keyIndex = 1;
  if (parsed.Has(L"key-index") && !ParseBoundedNumber(parsed.Value(L"key-index"), 0, 2, keyIndex)) {
    return UsageError(console, kResign,
                      L"--key-index must be 0, 1 or 2 (key 3 never verifies a binary signature)");
  }
  const std::wstring path = parsed.positional[0];
  // Without -o the output is FILE itself, so the result replaces the input.
  const std::wstring output = parsed.Value(L"output", path);
  std::vector<uint8_t> bytes;
  std::wstring reason;
  // The readability check comes first so a missing or unreadable file gets the "cannot be read"
  // message. ReadWholeFile's reason is then appended right after the path.
  if (!CheckReadableFile(path, reason)) {
    console.Error(L"'" + path + L"' cannot be read: " + reason);
    return kExitReadError;
  }
  if (!ReadWholeFile(path, bytes, reason)) {
    console.Error(L"'" + path + L"' " + reason);
    return kExitReadError;
  }

  std::unique_ptr<KeyFileSigner> signer;
  std::wstring configured;
  // The variable's value is not used here. Its presence alone decides whether LoadSigner runs, so
  // a missing or bad key file fails before any change.
  const bool keyGiven = parsed.Has(L"key") || ReadEnvironment(kKeyFileVariable, configured);
  if (keyGiven) {
    const int index = static_cast<int>(keyIndex);
    exitCode = LoadSigner(console, parsed, {index}, signer);
    if (exitCode != kExitOk) return exitCode;
  }
  ResignOutcome outcome;
  PackageError error;
  // signer stays null when no key was given. The help text says a key is needed only to re-sign a
  // binary block.
  if (!ResignPackage(bytes, static_cast<int>(keyIndex), signer.get(), outcome, error)) {
    // The path is prefixed to the detail so ReportError's single line names the file.
    error.detail = L"'" + path + L"': " + error.detail;
    return ReportError(console, error);
  }
  // The key warning applies only when a binary signature was actually made with a loaded key.
  if (outcome.blockRenewed && signer && outcome.kind == AuthBlockKind::BinarySignature) {
    WarnAboutKeys(console, *signer, {static_cast<int>(keyIndex)});
  }

  const bool changed = outcome.checksumCleared || outcome.blockRenewed;
  // An unchanged FILE without -o is not rewritten. A distinct -o always receives a copy, even when
  // nothing changed.
  if (changed || output != path) {
    // The bytes go to OUT.partial first, and ReplaceFileWith swaps it in only when complete. The
    // old output stays in place until then.
    const std::wstring partial = output + L".partial";
    CUFile file;
    uint32_t count = 0;
    // Short-circuit evaluation: Write runs only after Create succeeds, and the count must equal
    // the full size.
    bool written = file.Create(partial.c_str()) &&
                   file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &count) &&
                   count == bytes.size();
    // A short write without an error is a full disk.
    std::wstring why =
        written ? L"" : SystemErrorText(file.LastError() != 0 ? file.LastError() : kErrDiskFull);
    file.Close();
    // Close can itself report an error, so success is rechecked after it.
    if (written && file.LastError() != 0) {
      written = false;
      why = SystemErrorText(file.LastError());
    }
    if (written && !ReplaceFileWith(partial, output)) {
      written = false;
      why = LastSystemErrorText();
    }
    if (!written) {
      // The partial copy is removed on every failure path, whichever step failed.
      DeleteFileByPath(partial.c_str());
      console.Error(L"'" + output + L"' cannot be written: " + why);
      return kExitWriteError;
    }
  }

  // Drives both the JSON codeSignAgain field and the text hint below.
  const bool codeSignatureStale = outcome.blockRenewed && outcome.codeSigned;
  if (parsed.Has(L"json")) {
    JsonWriter writer;
    writer.BeginObject()
        .String("file", WideToUtf8(output))
        .String("kind", AuthBlockKindName(outcome.kind))
        .Bool("checksumCleared", outcome.checksumCleared)
        .Bool("blockRenewed", outcome.blockRenewed)
        .Bool("codeSigned", outcome.codeSigned)
        .Bool("codeSignAgain", codeSignatureStale);
    // A negative verifiedKey means no key verified the block, and the JSON reports null.
    if (outcome.verifiedKey >= 0) {
      writer.Number("verifiedWithKey", outcome.verifiedKey);
    } else {
      writer.Null("verifiedWithKey");
    }
    writer.EndObject();
    if (!console.quiet) console.PrintResult(writer.Text());
  } else {
    std::string text = WideToUtf8(output) + ": ";
    text += outcome.blockRenewed ? "closing block renewed" : "closing block still valid";
    if (outcome.checksumCleared) text += ", PE checksum cleared";
    text += "\n";
    if (codeSignatureStale) {
      text += "the code signature no longer matches: code-sign again, then run resign again\n";
    }
    console.Print(text);
  }
  return kExitOk;
}
