#include <iostream>
#include <iterator>
#include <thread>

#include "auth/auth.h"
#include "io/file_system.h"
#include "io/gen_file.h"
#include "setup/stock_template.h"
#include "tools/cli/build_manifest.h"
#include "tools/cli/command_common.h"
#include "tools/cli/command_sign.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_writer.h"
#include "tools/package/entry_list.h"
#include "tools/package/entry_name.h"
#include "tools/package/file_bytes.h"
#include "tools/package/interrupt.h"
#include "tools/package/key_block_image.h"
#include "tools/package/package_builder.h"
#include "tools/package/stub_discovery.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

const CommandInfo kBuild = {
    "build",
    "Usage: sfxpack build [--stub STUB.exe] [--setup SETUP.exe] --name NAME -o OUT.exe "
    "[options] [FILE | @LIST | - ...]\n"
    "       sfxpack build -c installer.toml [options] [FILE | @LIST | - ...]\n"
    "\n"
    "Appends a signed package to a copy of the bootstrapper, into whose key block it first\n"
    "writes the public halves of the key file it signs with (the input stub is never changed).\n"
    "The setup program and every FILE become entries under their base names; the setup program's entry is the one the\n"
    "bootstrapper decodes and runs. Without --setup the stock setup (sfxsetup.exe beside\n"
    "STUB.exe, else out/windows/sfxsetup.exe) decodes every FILE into the target folder and\n"
    "runs the --run command there. @LIST names a file of paths (one a line, '#' comments,\n"
    "relative to its folder), - reads such paths from standard input, and * and ? in a\n"
    "path's last part match files. Folders are refused: entry names are bare.\n"
    "\n"
    "Options:\n"
    "  -c, --config FILE     read the build from a manifest ('sfxpack init' writes one);\n"
    "                        options and FILEs given here override it\n"
    "  --stub FILE           the bootstrapper executable (unsigned PE image); default: the\n"
    "                        one installed beside sfxpack (../share/sfxstub/sfxstub.exe), or\n"
    "                        the build tree's out/windows/sfxstub.exe\n"
    "  --setup FILE          the setup program (default: the stock setup)\n"
    "  --run COMMAND         stock setup: the command to run in the target folder; the\n"
    "                        user's arguments are appended (none: extract only)\n"
    "  --target DIR          stock setup: the target folder (%TMPPATH% and %VARIABLES%\n"
    "                        allowed; none: the user's /target DIR)\n"
    "  --name NAME           the package name (%SFXNAME%)\n"
    "  --template TEXT       the setup command-line template\n"
    "                        (default: /sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%)\n"
    "  --key KEYFILE         private key file (JSON, from 'sfxpack keygen'); default: the\n"
    "                        SFXPACK_KEY_FILE environment variable\n"
    "  --key-index N         key of the closing signature: 1 (default), 0 or 2; a text\n"
    "                        signature also takes 3\n"
    "  --closing KIND        binary (default); digest or text, which the bootstrapper\n"
    "                        refuses: only to test that refusal\n"
    "  --insecure-digest-closing\n"
    "                        needed by --closing digest: an MD5 digest gives integrity against\n"
    "                        accidental damage of text only, no authenticity; the bootstrapper\n"
    "                        refuses such packages\n"
    "  --codec CODEC         entry compression: lzma (default) or zlib\n"
    "  --threads N           compression threads (default: all cores)\n"
    "  --mtime SECONDS       every entry's time, in seconds since 1970 (default: the files'\n"
    "                        modification times, none later than SOURCE_DATE_EPOCH if set)\n"
    "  -o, --output FILE     the package to write (written whole or not at all; never when\n"
    "                        the package does not verify with its own keys)\n"
    "  --sign-command CMD    code-sign the package at the end ('sfxpack sign --help')\n"
    "  --sign-timeout SECS   end a signing that runs longer (default 300; 0: no limit)\n"
    "  --json                print the layout as JSON\n"
    "  -q, --quiet           print only errors and warnings\n"
    "  -h, --help            this text\n"};

const wchar_t kSourceDateEpochVariable[] = L"SOURCE_DATE_EPOCH";

const char kDefaultTemplate[] = "/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%";

// The stock setup beside the stub, else in the build tree's Windows output folder.
bool LocateStockSetup(const Console& console, const std::wstring& stubPath, std::wstring& found) {
  const std::wstring stubName = PathBaseName(stubPath);
  const std::wstring stubFolder = stubPath.substr(0, stubPath.size() - stubName.size());
  const std::wstring candidates[] = {
      stubFolder.empty() ? std::wstring(stock_setup::kProgramFileName)
                         : PathJoin(stubFolder, stock_setup::kProgramFileName),
      PathJoin(PathJoin(L"out", L"windows"), stock_setup::kProgramFileName)};
  for (const std::wstring& candidate : candidates) {
    PathFacts facts;
    if (ExaminePath(candidate, facts) && facts.isRegularFile) {
      found = candidate;
      // On standard error, so that --json keeps standard output one document.
      if (!console.quiet) console.err("sfxpack: stock setup: " + WideToUtf8(candidate) + "\n");
      return true;
    }
  }
  console.Error(L"no --setup given and the stock setup is not found (looked for '" +
                candidates[0] + L"' and '" + candidates[1] + L"'); build it with the windows "
                L"preset or give --setup");
  return false;
}

// The stock setup's template names the entries; a name holding a placeholder of the
// bootstrapper would be rewritten on its way.
bool HoldsPlaceholder(const std::wstring& name) {
  for (const wchar_t* placeholder : stock_setup::kPlaceholders) {
    if (name.find(placeholder) != std::wstring::npos) return true;
  }
  return false;
}

class FileSink final : public PackageSink {
 public:
  explicit FileSink(CUFile& file) : file_(file) {}
  bool Write(const uint8_t* bytes, size_t length) override {
    uint32_t count = 0;
    return file_.Write(bytes, static_cast<uint32_t>(length), &count) && count == length;
  }

 private:
  CUFile& file_;
};

bool ToPackageText(const Console& console, const wchar_t* what, const std::wstring& text,
                   std::string& latin1) {
  if (WideToLatin1(text, latin1)) return true;
  console.Error(std::wstring(what) +
                L" holds characters beyond ISO 8859-1, which the package's 8-bit texts cannot "
                L"carry");
  return false;
}

void PrintLayout(const Console& console, const std::wstring& output, const BuildRequest& request,
                 const BuildLayout& layout, int verifiedKey, const DsaKeySet& keys, bool json) {
  const DirectoryContent& directory = layout.directory;
  if (json) {
    JsonWriter writer;
    writer.BeginObject()
        .String("output", WideToUtf8(output))
        .Number("size", layout.size)
        .String("packageName", Latin1ToUtf8(directory.packageName))
        .String("commandTemplate", Latin1ToUtf8(directory.commandTemplate))
        .String("codec", request.codec == PackageCodec::Lzma ? "lzma" : "zlib")
        .Number("stubSize", layout.stubSize)
        .BeginObject("keys")
        .String("fingerprint", keys.HasKeys() ? KeySetFingerprint(keys) : "")
        .Bool("publishedTestSet", IsPublishedTestSet(keys))
        .EndObject()
        .BeginObject("main")
        .Number("offset", directory.mainOffset)
        .Number("length", directory.mainLength)
        .String("entry", Latin1ToUtf8(request.entries[request.mainIndex].name))
        .EndObject()
        .BeginArray("entries");
    for (const auto& entry : directory.entries) {
      writer.BeginObject()
          .String("name", Latin1ToUtf8(entry.name))
          .Number("offset", entry.offset)
          .Number("length", entry.length)
          .Number("time", entry.time)
          .EndObject();
    }
    writer.EndArray()
        .BeginObject("directory")
        .Number("offset", layout.directoryOffset)
        .Number("length", layout.directoryLength)
        .EndObject()
        .Number("trailerOffset", layout.trailerOffset)
        .BeginObject("closing")
        .String("kind", ClosingKindName(request.closing))
        .Number("offset", layout.closingOffset);
    if (request.closing == ClosingKind::Digest) {
      writer.Null("keyIndex");
    } else {
      writer.Number("keyIndex", request.closingKeyIndex);
    }
    if (verifiedKey >= 0) {
      writer.Number("verifiedWithKey", verifiedKey);
    } else {
      writer.Null("verifiedWithKey");
    }
    writer.EndObject().EndObject();
    console.PrintResult(writer.Text());
    return;
  }
  std::string text = "wrote " + WideToUtf8(output) + ": " + std::to_string(layout.size) +
                     " bytes, " + std::to_string(directory.entries.size()) + " entries, " +
                     ClosingKindName(request.closing) + " closing block";
  if (request.closing != ClosingKind::Digest) {
    text += " (key " + std::to_string(request.closingKeyIndex) + ")";
  }
  console.Print(text + "; keys: " + DescribeKeySet(keys) + "\n");
}

// --mtime fixes every entry's time; otherwise SOURCE_DATE_EPOCH (the reproducible-builds
// convention), when set, is the latest time an entry may carry.
int ReadEntryTimeRule(const Console& console, const ParsedOptions& parsed, BuildRequest& request) {
  uint32_t seconds = 0;
  if (parsed.Has(L"mtime")) {
    if (!ParseEntryTime(parsed.Value(L"mtime"), seconds)) {
      return UsageError(console, kBuild, L"--mtime must be whole seconds since 1970, from 0 to "
                                         L"4294967295");
    }
    request.fixedTime = seconds;
    return kExitOk;
  }
  std::wstring epoch;
  if (!ReadEnvironment(kSourceDateEpochVariable, epoch) || epoch.empty()) return kExitOk;
  if (!ParseEntryTime(epoch, seconds)) {
    return UsageError(console, kBuild, L"SOURCE_DATE_EPOCH must be whole seconds since 1970, "
                                       L"from 0 to 4294967295");
  }
  request.latestTime = seconds;
  return kExitOk;
}

}  // namespace

int RunBuildCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  if (!ParseCommand(kBuild, arguments,
                    {{L"stub", 0, true}, {L"setup", 0, true}, {L"name", 0, true},
                     {L"template", 0, true}, {L"key", 0, true}, {L"key-index", 0, true},
                     {L"closing", 0, true}, {L"insecure-digest-closing", 0, false},
                     {L"codec", 0, true}, {L"threads", 0, true}, {L"mtime", 0, true},
                     {L"output", L'o', true}, {L"run", 0, true}, {L"target", 0, true},
                     {L"config", L'c', true}, {L"sign-command", 0, true},
                     {kSignTimeoutOption, 0, true}},
                    console, parsed, exitCode)) {
    return exitCode;
  }
  if (parsed.Has(L"config")) {
    BuildManifest manifest;
    std::wstring error;
    if (!LoadBuildManifest(parsed.Value(L"config"), manifest, error, exitCode)) {
      console.Error(error);
      return exitCode;
    }
    for (const auto& option : manifest.options) {
      if (!parsed.Has(option.first)) parsed.values[option.first] = {option.second};
    }
    if (parsed.positional.empty()) parsed.positional = manifest.entries;
  }
  for (const wchar_t* required : {L"name", L"output"}) {
    if (!parsed.Has(required)) {
      return UsageError(console, kBuild, L"missing --" + std::wstring(required));
    }
  }

  const bool stockSetup = !parsed.Has(L"setup");
  if (!stockSetup && (parsed.Has(L"run") || parsed.Has(L"target"))) {
    return UsageError(console, kBuild, L"--run and --target are for the stock setup (no --setup)");
  }
  if (stockSetup && parsed.Has(L"template")) {
    return UsageError(console, kBuild,
                      L"--template cannot be combined with the stock setup (its template carries "
                      L"--run and --target)");
  }

  BuildRequest request;
  request.stubPath = parsed.Value(L"stub");
  if (request.stubPath.empty()) {
    std::vector<std::wstring> tried;
    if (!FindDefaultStub(request.stubPath, tried)) {
      std::wstring list;
      for (const std::wstring& candidate : tried) list += L" '" + candidate + L"'";
      console.Error(L"no bootstrapper found (looked for" + list + L"); give --stub");
      return kExitReadError;
    }
    console.err("sfxpack: using the bootstrapper " + WideToUtf8(request.stubPath) + "\n");
  }
  if (!ParseClosingKind(parsed.Value(L"closing", L"binary"), request.closing)) {
    return UsageError(console, kBuild, L"--closing must be binary, digest or text");
  }
  // Anyone can compute a digest block, so a digest closing authenticates nothing; it is made
  // only on explicit request, to test that the bootstrapper refuses it.
  if (request.closing == ClosingKind::Digest && !parsed.Has(L"insecure-digest-closing")) {
    return UsageError(console, kBuild,
                      L"--closing digest gives no authenticity and the bootstrapper refuses "
                      L"such packages; only --insecure-digest-closing makes one, for tests");
  }
  const std::wstring codec = parsed.Value(L"codec", L"lzma");
  if (codec != L"lzma" && codec != L"zlib") {
    return UsageError(console, kBuild, L"--codec must be lzma or zlib");
  }
  request.codec = codec == L"lzma" ? PackageCodec::Lzma : PackageCodec::Zlib;
  unsigned long number = 1;
  const unsigned long maxKey = request.closing == ClosingKind::Text ? 3 : 2;
  if (parsed.Has(L"key-index") &&
      !ParseBoundedNumber(parsed.Value(L"key-index"), 0, maxKey, number)) {
    return UsageError(console, kBuild,
                      request.closing == ClosingKind::Text
                          ? L"--key-index must be 0, 1, 2 or 3"
                          : L"--key-index must be 0, 1 or 2 (key 3 never verifies a binary "
                            L"signature)");
  }
  request.closingKeyIndex = static_cast<int>(number);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  number = cores;
  if (parsed.Has(L"threads") && !ParseBoundedNumber(parsed.Value(L"threads"), 1, 256, number)) {
    return UsageError(console, kBuild, L"--threads must be a number from 1 to 256");
  }
  request.threads = static_cast<unsigned>(number);
  exitCode = ReadEntryTimeRule(console, parsed, request);
  if (exitCode != kExitOk) return exitCode;

  if (!ToPackageText(console, L"--name", parsed.Value(L"name"), request.packageName)) {
    return kExitBadInput;
  }
  // The name reaches setup inside a quoted argument of its command line.
  for (wchar_t c : parsed.Value(L"name")) {
    if (c == L'"' || c < 0x20 || c == 0x7F) {
      console.Error(L"--name holds a double quote or a control character, which cannot go "
                    L"inside the quoted argument setup receives it in");
      return kExitBadInput;
    }
  }
  std::vector<uint8_t> stubImage;
  {
    BuildError stubError;
    std::wstring reason;
    if (!ReadWholeFile(request.stubPath, stubImage, reason)) {
      console.Error(L"stub '" + request.stubPath + L"' " + reason);
      return kExitReadError;
    }
    if (!CheckStubImage(stubImage, request.stubPath, stubError)) {
      console.Error(stubError.message);
      return stubError.exitCode;
    }
    stubImage = std::vector<uint8_t>();
  }
  std::wstring setupPath = parsed.Value(L"setup");
  if (stockSetup && !LocateStockSetup(console, request.stubPath, setupPath)) return kExitReadError;

  std::vector<std::wstring> inputs = {setupPath};
  {
    EntryListError listError;
    const auto readInput = [] {
      return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    };
    if (!ExpandEntryArguments(parsed.positional, readInput, inputs, listError)) {
      console.Error(listError.message);
      return listError.exitCode;
    }
  }
  std::vector<std::string> names;
  for (const auto& path : inputs) {
    // The stock setup re-checks the entries with its own key block: it gets the same keys.
    PackageInput input{path, std::string(), stockSetup && request.entries.empty()};
    std::wstring reason;
    const std::wstring name = PathBaseName(path);
    if (!CheckEntryName(name, input.name, reason)) {
      console.Error(L"entry name '" + name + L"' (from '" + path + L"') " + reason);
      return kExitBadInput;
    }
    names.push_back(input.name);
    request.entries.push_back(input);
  }
  int earlier = 0;
  const int repeated = FindRepeatedName(names, earlier);
  if (repeated >= 0) {
    console.Error(L"'" + inputs[repeated] + L"' and '" + inputs[earlier] +
                  L"' would both be written as '" + Utf8ToWide(Latin1ToUtf8(names[repeated])) +
                  L"' (Windows ignores letter case)");
    return kExitBadInput;
  }

  // Written over its own input, the package would read a half-written file.
  const std::wstring output = parsed.Value(L"output");
  std::vector<std::wstring> readPaths = {request.stubPath};
  readPaths.insert(readPaths.end(), inputs.begin(), inputs.end());
  for (const std::wstring& input : readPaths) {
    if (IsSameFile(output, input)) {
      console.Error(L"-o '" + output + L"' is the same file as the input '" + input +
                    L"'; write the package elsewhere");
      return kExitBadInput;
    }
  }

  std::wstring commandTemplate =
      parsed.Has(L"template") ? parsed.Value(L"template") : Utf8ToWide(kDefaultTemplate);
  if (stockSetup) {
    std::vector<std::wstring> listed;
    for (size_t i = 1; i < inputs.size(); ++i) {
      listed.push_back(PathBaseName(inputs[i]));
      if (HoldsPlaceholder(listed.back())) {
        console.Error(L"entry name '" + listed.back() + L"' holds a placeholder of the "
                      L"bootstrapper, which the stock setup's template cannot carry");
        return kExitBadInput;
      }
    }
    commandTemplate = stock_setup::MakeTemplate(listed, parsed.Value(L"target"),
                                                parsed.Value(L"run"));
  }
  if (!ToPackageText(console, L"--template", commandTemplate, request.commandTemplate)) {
    return kExitBadInput;
  }

  std::vector<int> keysUsed = {kRecordKeyIndex};
  if (request.closing != ClosingKind::Digest && request.closingKeyIndex != kRecordKeyIndex) {
    keysUsed.push_back(request.closingKeyIndex);
  }
  std::unique_ptr<KeyFileSigner> signer;
  exitCode = LoadSigner(console, parsed, keysUsed, signer);
  if (exitCode != kExitOk) return exitCode;
  WarnAboutKeys(console, *signer, keysUsed);
  if (request.closing == ClosingKind::Text) {
    console.Warning(L"a text-signed package is refused by the bootstrapper; use it only to test "
                    L"that refusal");
  }
  if (request.closing == ClosingKind::Digest) {
    console.Warning(L"a digest-closed package is not authenticated and the bootstrapper refuses "
                    L"it; use it only to test that refusal");
  }

  // Written beside the target and moved over it at the end, so a failed or interrupted build
  // leaves no partial package.
  const std::wstring partial = output + L".partial";
  BuildLayout layout;
  BuildError error;
  bool built;
  // Until the partial file is gone: through the check and the code signing too.
  ScopedInterruptCleanup interruptCleanup(partial);
  {
    CUFile file;
    if (!file.Create(partial.c_str())) {
      console.Error(L"'" + partial + L"' cannot be created (error " +
                    std::to_wstring(file.LastError()) + L")");
      return kExitWriteError;
    }
    FileSink sink(file);
    ProgressLine progress(console, "compressing");
    request.onProgress = [&progress](uint64_t done, uint64_t total) { progress.Update(done, total); };
    request.cancelled = [] { return InterruptRequested(); };
    built = BuildPackage(request, *signer, sink, layout, error);
    file.Close();
    if (built && file.LastError() != 0) {
      built = false;
      error = {kExitWriteError, L"'" + partial + L"' cannot be written (error " +
                                    std::to_wstring(file.LastError()) + L")"};
    }
  }
  // Checked as the installer will check itself, with the keys stamped into its own stub, before
  // it takes the output's name: a package that does not verify is never written.
  int verifiedKey = -1;
  DsaKeySet keys;
  if (built) {
    std::wstring reason;
    if (!ReadInstallerKeySet(partial, keys, reason)) {
      built = false;
      error = {kExitRejected, L"the built package's keys cannot be read back: it " + reason +
                                  L"; nothing was written"};
    } else if (request.closing != ClosingKind::Text) {
      const AuthClass authClass = request.closing == ClosingKind::Digest
                                      ? AuthClass::DigestClass
                                      : AuthClass::SignatureClass;
      const ResultCode verified = VerifyFileAuth(authClass, partial.c_str(), &verifiedKey, keys);
      if (verified != kOk) {
        built = false;
        error = {kExitRejected, L"the built package does not verify with its own keys (result " +
                                    Utf8ToWide(DescribeResult(verified)) +
                                    L"); nothing was written"};
      }
    }
  }
  if (!built) {
    DeleteFileByPath(partial.c_str());
    console.Error(error.message);
    return error.exitCode;
  }
  if (parsed.Has(L"sign-command")) {
    // Signed from the partial file into the output, so that a failed signing writes nothing.
    CodeSignOutcome signedOutcome;
    const int signedCode = CodeSignWithOptions(console, partial, output,
                                               parsed.Value(L"sign-command"), parsed, signedOutcome);
    DeleteFileByPath(partial.c_str());
    if (signedCode != kExitOk) return signedCode;
    layout.size = 0;
    PathFacts facts;
    if (ExaminePath(output, facts)) layout.size = static_cast<uint32_t>(facts.size);
    if (!console.quiet) {
      console.err("sfxpack: code-signed in " + std::to_string(signedOutcome.rounds) +
                  " signings; closing block verified with key " +
                  std::to_string(signedOutcome.verifiedKey) + "\n");
    }
  } else if (!ReplaceFileWith(partial, output)) {
    console.Error(L"'" + output + L"' cannot be replaced: " + LastSystemErrorText());
    DeleteFileByPath(partial.c_str());
    return kExitWriteError;
  }
  PrintLayout(console, output, request, layout, verifiedKey, keys, parsed.Has(L"json"));
  return kExitOk;
}
