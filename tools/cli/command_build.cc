#include <iostream>
#include <iterator>
#include <memory>
#include <thread>

#include "auth/auth.h"
#include "io/file_system.h"
#include "setup/stock_template.h"
#include "tools/cli/build_manifest.h"
#include "tools/cli/command_common.h"
#include "tools/cli/command_sign.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_writer.h"
#include "tools/package/entry_list.h"
#include "tools/package/entry_name.h"
#include "tools/package/interrupt.h"
#include "tools/package/key_block_image.h"
#include "tools/package/package_builder.h"
#include "tools/package/package_file.h"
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
        .String("kind", AuthBlockKindName(request.closing))
        .Number("offset", layout.closingOffset);
    if (request.closing == AuthBlockKind::TextDigest) {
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
                     AuthBlockKindName(request.closing) + " closing block";
  if (request.closing != AuthBlockKind::TextDigest) {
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

// What the command builds: the library's request, where the package goes and who signs it.
struct BuildJob {
  BuildRequest request;
  std::wstring output;
  std::unique_ptr<KeyFileSigner> signer;
};

// Reads a closing kind by its name.
bool ParseClosingKind(const std::wstring& text, AuthBlockKind& kind) {
  for (AuthBlockKind candidate : {AuthBlockKind::BinarySignature, AuthBlockKind::TextDigest,
                                  AuthBlockKind::TextSignature}) {
    const std::string name = AuthBlockKindName(candidate);
    if (text == std::wstring(name.begin(), name.end())) {
      kind = candidate;
      return true;
    }
  }
  return false;
}

// The options, a manifest's filling the gaps. False with the exit code (0 after --help).
bool ReadBuildOptions(const std::vector<std::wstring>& arguments, Console& console,
                      ParsedOptions& parsed, int& exitCode) {
  if (!ParseCommand(kBuild, arguments,
                    {{L"stub", 0, true}, {L"setup", 0, true}, {L"name", 0, true},
                     {L"template", 0, true}, {L"key", 0, true}, {L"key-index", 0, true},
                     {L"closing", 0, true}, {L"insecure-digest-closing", 0, false},
                     {L"codec", 0, true}, {L"threads", 0, true}, {L"mtime", 0, true},
                     {L"output", L'o', true}, {L"run", 0, true}, {L"target", 0, true},
                     {L"config", L'c', true}, {L"sign-command", 0, true},
                     {kSignTimeoutOption, 0, true}},
                    console, parsed, exitCode)) {
    return false;
  }
  if (parsed.Has(L"config")) {
    BuildManifest manifest;
    std::wstring error;
    if (!LoadBuildManifest(parsed.Value(L"config"), manifest, error, exitCode)) {
      console.Error(error);
      return false;
    }
    for (const auto& option : manifest.options) {
      if (!parsed.Has(option.first)) parsed.values[option.first] = {option.second};
    }
    if (parsed.positional.empty()) parsed.positional = manifest.entries;
  }
  for (const wchar_t* required : {L"name", L"output"}) {
    if (!parsed.Has(required)) {
      exitCode = UsageError(console, kBuild, L"missing --" + std::wstring(required));
      return false;
    }
  }
  const bool stockSetup = !parsed.Has(L"setup");
  if (!stockSetup && (parsed.Has(L"run") || parsed.Has(L"target"))) {
    exitCode =
        UsageError(console, kBuild, L"--run and --target are for the stock setup (no --setup)");
    return false;
  }
  if (stockSetup && parsed.Has(L"template")) {
    exitCode = UsageError(console, kBuild,
                          L"--template cannot be combined with the stock setup (its template "
                          L"carries --run and --target)");
    return false;
  }
  return true;
}

// The stub, the closing block, the codec, the threads, the entry times and the package name.
int ReadBuildSettings(const Console& console, const ParsedOptions& parsed, BuildRequest& request) {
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
  if (request.closing == AuthBlockKind::TextDigest && !parsed.Has(L"insecure-digest-closing")) {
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
  const unsigned long maxKey = request.closing == AuthBlockKind::TextSignature ? 3 : 2;
  if (parsed.Has(L"key-index") &&
      !ParseBoundedNumber(parsed.Value(L"key-index"), 0, maxKey, number)) {
    return UsageError(console, kBuild,
                      request.closing == AuthBlockKind::TextSignature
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
  const int exitCode = ReadEntryTimeRule(console, parsed, request);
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
  PackageError error;
  return CheckStubFile(request.stubPath, error) ? kExitOk : ReportError(console, error);
}

// The entries (the setup program first, then the expanded FILE arguments), their names, the
// output, and the command template, which names the entries for the stock setup.
int ReadBuildEntries(const Console& console, const ParsedOptions& parsed, BuildJob& job) {
  BuildRequest& request = job.request;
  const bool stockSetup = !parsed.Has(L"setup");
  std::wstring setupPath = parsed.Value(L"setup");
  if (stockSetup && !LocateStockSetup(console, request.stubPath, setupPath)) return kExitReadError;

  std::vector<std::wstring> inputs = {setupPath};
  PackageError error;
  const auto readInput = [] {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  };
  if (!ExpandEntryArguments(parsed.positional, readInput, inputs, error)) {
    return ReportError(console, error);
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
  job.output = parsed.Value(L"output");
  std::vector<std::wstring> readPaths = {request.stubPath};
  readPaths.insert(readPaths.end(), inputs.begin(), inputs.end());
  for (const std::wstring& input : readPaths) {
    if (IsSameFile(job.output, input)) {
      console.Error(L"-o '" + job.output + L"' is the same file as the input '" + input +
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
  return kExitOk;
}

// The key file, with the warnings about test keys and about closing blocks the bootstrapper
// refuses.
int LoadBuildSigner(const Console& console, const ParsedOptions& parsed, BuildJob& job) {
  const BuildRequest& request = job.request;
  std::vector<int> keysUsed = {kRecordKeyIndex};
  if (request.closing != AuthBlockKind::TextDigest && request.closingKeyIndex != kRecordKeyIndex) {
    keysUsed.push_back(request.closingKeyIndex);
  }
  const int exitCode = LoadSigner(console, parsed, keysUsed, job.signer);
  if (exitCode != kExitOk) return exitCode;
  WarnAboutKeys(console, *job.signer, keysUsed);
  if (request.closing == AuthBlockKind::TextSignature) {
    console.Warning(L"a text-signed package is refused by the bootstrapper; use it only to test "
                    L"that refusal");
  }
  if (request.closing == AuthBlockKind::TextDigest) {
    console.Warning(L"a digest-closed package is not authenticated and the bootstrapper refuses "
                    L"it; use it only to test that refusal");
  }
  return kExitOk;
}

// The build as the options ask for it, with its key file; 0 or the exit code after the error.
int ReadBuildJob(const Console& console, const ParsedOptions& parsed, BuildJob& job) {
  int exitCode = ReadBuildSettings(console, parsed, job.request);
  if (exitCode == kExitOk) exitCode = ReadBuildEntries(console, parsed, job);
  if (exitCode == kExitOk) exitCode = LoadBuildSigner(console, parsed, job);
  return exitCode;
}

// Builds into `partial` with a progress line; a Ctrl-C (Windows) stops it.
bool BuildWithProgress(const Console& console, BuildJob& job, const std::wstring& partial,
                       BuildLayout& layout, PackageError& error) {
  ProgressLine progress(console, "compressing");
  job.request.onProgress = [&progress](uint64_t done, uint64_t total) {
    progress.Update(done, total);
  };
  job.request.cancelled = [] { return InterruptRequested(); };
  const bool built = BuildPackageFile(job.request, *job.signer, partial, layout, error);
  job.request.onProgress = nullptr;
  return built;
}

// Code-signs `partial` into the output when --sign-command asks for it, else moves it there.
// Removes `partial` either way.
int PublishPackage(const Console& console, const ParsedOptions& parsed, const std::wstring& partial,
                   const std::wstring& output, BuildLayout& layout) {
  if (!parsed.Has(L"sign-command")) {
    if (ReplaceFileWith(partial, output)) return kExitOk;
    console.Error(L"'" + output + L"' cannot be replaced: " + LastSystemErrorText());
    DeleteFileByPath(partial.c_str());
    return kExitWriteError;
  }
  // Signed from the partial file into the output, so that a failed signing writes nothing.
  CodeSignOutcome outcome;
  const int exitCode =
      CodeSignWithOptions(console, partial, output, parsed.Value(L"sign-command"), parsed, outcome);
  DeleteFileByPath(partial.c_str());
  if (exitCode != kExitOk) return exitCode;
  layout.size = 0;
  PathFacts facts;
  if (ExaminePath(output, facts)) layout.size = static_cast<uint32_t>(facts.size);
  if (!console.quiet) {
    console.err("sfxpack: code-signed in " + std::to_string(outcome.rounds) +
                " signings; closing block verified with key " +
                std::to_string(outcome.verifiedKey) + "\n");
  }
  return kExitOk;
}

}  // namespace

// Read the request, build, verify, sign, report.
int RunBuildCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  if (!ReadBuildOptions(arguments, console, parsed, exitCode)) return exitCode;
  BuildJob job;
  exitCode = ReadBuildJob(console, parsed, job);
  if (exitCode != kExitOk) return exitCode;

  // Written beside the target and moved over it at the end, so a failed or interrupted build
  // leaves no partial package.
  const std::wstring partial = job.output + L".partial";
  // Until the partial file is gone: through the check and the code signing too.
  ScopedInterruptCleanup interruptCleanup(partial);
  BuildLayout layout;
  PackageError error;
  // Checked as the installer will check itself, with the keys stamped into its own stub, before
  // it takes the output's name: a package that does not verify is never written.
  DsaKeySet keys;
  int verifiedKey = -1;
  if (!BuildWithProgress(console, job, partial, layout, error) ||
      !VerifyBuiltPackage(partial, job.request.closing, keys, verifiedKey, error)) {
    DeleteFileByPath(partial.c_str());
    return ReportError(console, error);
  }
  exitCode = PublishPackage(console, parsed, partial, job.output, layout);
  if (exitCode != kExitOk) return exitCode;
  PrintLayout(console, job.output, job.request, layout, verifiedKey, keys, parsed.Has(L"json"));
  return kExitOk;
}
