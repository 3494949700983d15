/*
 * Implements the build command in stages that share one BuildJob. First, ReadBuildOptions parses
 * the arguments and fills gaps from a manifest. ReadBuildJob then settles the stub, closing block,
 * codec, threads, entry times and name, then the entries and output, then the key file, and stops
 * at the first failing stage. RunBuildCommand creates the output folder, builds into a
 * PartialPackage beside the output and verifies that file with the keys in its own stub. It then
 * code-signs or moves the file into the output, and prints a text or JSON report. ReportFailure
 * removes the partial file when building or verifying fails.
 */
#include <algorithm>
#include <chrono>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "auth/auth.h"
#include "auth/sha256_digest.h"
#include "base/hex.h"
#include "setup/stock_template.h"
#include "tools/cli/build_manifest.h"
#include "tools/cli/command_common.h"
#include "tools/cli/command_sign.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_writer.h"
#include "tools/package/run_check.h"
#include "tools/package/entry_list.h"
#include "tools/package/entry_name.h"
#include "tools/package/file_bytes.h"
#include "tools/package/interrupt.h"
#include "tools/package/key_block_image.h"
#include "tools/package/package_builder.h"
#include "tools/package/package_file.h"
#include "tools/package/payload_plan.h"
#include "tools/package/stub_discovery.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"
#include "tools/package/tree_inputs.h"

namespace {

// The command name and help text, passed to ParseCommand and to each UsageError call.
const CommandInfo kBuild = {
    "build",
    "Usage: sfxpack build [--stub STUB.exe] [--setup SETUP.exe] --name NAME -o OUT.exe "
    "[options] [INPUT ...]\n"
    "       sfxpack build -c installer.toml [options] [INPUT ...]\n"
    "\n"
    "Appends a signed package to a copy of the bootstrapper, into whose key block it first\n"
    "writes the public halves of the key file it signs with (the input stub is never changed).\n"
    "The setup program is the entry the bootstrapper decodes and runs; the INPUTs form the tree\n"
    "the package installs, listed in its layout entry with each file's size, time and SHA-256.\n"
    "An INPUT is a FILE (installed at the top), a FOLDER (installed with its tree), FOLDER/**\n"
    "(its contents at the top), a pattern (* and ? in the last part), SRC=DEST (installed\n"
    "under DEST), @LIST (a file of such inputs, one a line) or - (the list on standard input).\n"
    "Small files are packed together in solid blocks, large ones in parts of 16 MiB on all\n"
    "threads; packed formats (.zip .cab .msi .jpg ...), --store files and whatever packing\n"
    "would not shrink by 2 % are stored as they are. Without --setup the stock setup\n"
    "(sfxsetup.exe beside STUB.exe, else the one installed beside sfxpack) installs the tree\n"
    "into the target folder and runs the --run command there. With --setup, top-level files\n"
    "stay entries of their own under their names (DLLs stored), for the setup program to find.\n"
    "The output gets the package only once every step (packing, checking, code signing) has\n"
    "succeeded: a failed or interrupted build leaves it as it was and no partial file.\n"
    "\n"
    "Options:\n"
    "  -c, --config FILE     read the build from a manifest ('sfxpack init' writes one);\n"
    "                        options and FILEs given here override it; its relative paths\n"
    "                        (and its sign command's) are taken from its folder\n"
    "  --stub FILE           the bootstrapper executable (unsigned PE image); default: the\n"
    "                        one installed beside sfxpack (../share/sfxstub/sfxstub.exe), or\n"
    "                        the build tree's out/windows/sfxstub.exe\n"
    "  --setup FILE          the setup program (default: the stock setup)\n"
    "  --run COMMAND         stock setup: the command to run in the target folder; the\n"
    "                        user's arguments are appended (none: extract only). Its program\n"
    "                        must be a packed file, a full path, start with %VARIABLE% or be\n"
    "                        a bare NAME or NAME.exe the system finds (cmd, msiexec: a\n"
    "                        warning for others); anything else is refused\n"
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
    "  --exclude PATTERN     leave out files and folders: a pattern without '/' matches any\n"
    "                        name in the tree (*.pdb, .git), one with '/' the path from the\n"
    "                        top; ** crosses folders (repeatable)\n"
    "  --store PATTERN       write matching files stored, as they are (repeatable)\n"
    "  --solid-block SIZE    the largest solid block (default 4M; K, M, G suffixes)\n"
    "  --no-solid            pack every file on its own\n"
    "  --mtime SECONDS       every entry's time, in seconds since 1970 (default: the files'\n"
    "                        modification times, none later than SOURCE_DATE_EPOCH if set)\n"
    "  -o, --output FILE     the package to write (written whole or not at all; never when\n"
    "                        the package does not verify with its own keys); its folder is\n"
    "                        created when missing\n"
    "  --sign-command CMD    code-sign the package at the end ('sfxpack sign --help')\n"
    "  --sign-timeout SECS   end a signing that runs longer (default 300; 0: no limit)\n"
    "  --no-sign             skip the sign command (a local build), with a warning\n"
    "  --json                print the layout and the summary as JSON\n"
    "  -q, --quiet           print only errors and warnings (the signer's output only when\n"
    "                        it failed)\n"
    "  -v, --verbose         say each step: inputs, plan, packing, checking, signing\n"
    "\n"
    "Progress shows on a terminal as a bar, elsewhere (a CI log) as a line every 5 seconds or\n"
    "tenth. Every build ends with a summary: files, bytes before and after packing, the ratio,\n"
    "the time and the output's SHA-256.\n"
    "\n"
    "  -h, --help            this text\n"};

const wchar_t kSourceDateEpochVariable[] = L"SOURCE_DATE_EPOCH";

// Used only with --setup and without --template; the stock setup replaces it with a template built
// from --target and --run.
const char kDefaultTemplate[] = "/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%";

// The stock setup beside the stub, else where the installed tool keeps it, else in the build
// tree.
bool LocateStockSetup(const Console& console, const std::wstring& stubPath, std::wstring& found) {
  // FindStockSetup fills this with every path it checked, so the error can list them.
  std::vector<std::wstring> tried;
  if (FindStockSetup(stubPath, stock_setup::kProgramFileName, found, tried)) {
    // On standard error, so that --json keeps standard output one document.
    console.Note("stock setup: " + WideToUtf8(found));
    return true;
  }
  std::wstring list;
  // Builds a quoted, comma-separated list: for the candidates a and b it gives "'a', 'b'".
  for (const std::wstring& candidate : tried) list += (list.empty() ? L"'" : L", '") + candidate + L"'";
  console.Error(L"no --setup given and the stock setup is not found (looked for " + list +
                L"); give --setup with your own setup program, or --stub with " +
                stock_setup::kProgramFileName + L" beside it");
  return false;
}

bool ToPackageText(const Console& console, const wchar_t* what, const std::wstring& text,
                   std::string& latin1) {
  // The package stores its name and template as 8-bit text, so the conversion fails when a
  // character cannot be represented in ISO 8859-1, and the text is then refused.
  if (WideToLatin1(text, latin1)) return true;
  console.Error(std::wstring(what) +
                L" holds characters beyond ISO 8859-1, which the package's 8-bit texts cannot "
                L"carry");
  return false;
}

// How a file of the tree lies in the package, as --json names it.
const char* FileForm(const tree_layout::Layout& tree, const std::vector<uint32_t>& filesInSource,
                     const tree_layout::File& file) {
  // The order of these checks decides the form: no source means "empty", several sources mean
  // "parts", and a single stored source is "stored" before the shared-source test can call it
  // "solid".
  if (file.sourceCount == 0) return "empty";
  if (file.sourceCount > 1) return "parts";
  if (tree.sources[file.firstSource].kind == tree_layout::SourceKind::Stored) return "stored";
  return filesInSource[file.firstSource] > 1 ? "solid" : "packed";
}

// The tree's files and bytes before packing, and the bytes its entries take in the package.
struct TreeSummary {
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t packedBytes = 0;
  // The packed bytes in tenths of a percent of the bytes (-1: nothing to pack).
  int64_t RatioPermille() const {
    // Rounds to the nearest tenth of a percent. For example, 1234 packed bytes of 10000 give
    // (1234000 + 5000) / 10000 = 123, which Ratio() prints as "12.3 %".
    return bytes == 0 ? -1 : static_cast<int64_t>((packedBytes * 1000 + bytes / 2) / bytes);
  }
  std::string Ratio() const {
    const int64_t tenths = RatioPermille();
    if (tenths < 0) return "-";
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " %";
  }
};

// What the last line of a build says besides the tree: how long it took and what it wrote.
struct BuildOutcome {
  int64_t milliseconds = 0;
  std::string sha256;  // of the output as published, hex
  int signings = 0;    // code signings run (0: not code-signed)
};

TreeSummary SummarizeTree(const BuildRequest& request, const BuildLayout& layout) {
  TreeSummary summary;
  // Without a tree, every count stays 0 and the ratio prints as "-".
  if (!layout.tree) return summary;
  summary.files = layout.tree->files.size();
  for (const auto& file : layout.tree->files) summary.bytes += file.size;
  const auto& entries = layout.directory.entries;
  for (size_t i = 0; i < layout.tree->sources.size(); ++i) {
    // The tree's sources become consecutive entries starting at firstSourceEntry, after the setup
    // entry that ReadBuildEntries puts first. An index past the directory is skipped and adds
    // nothing.
    const size_t index = request.firstSourceEntry + i;
    if (index < entries.size()) summary.packedBytes += entries[index].length;
  }
  return summary;
}

void PrintTree(JsonWriter& writer, const tree_layout::Layout& tree) {
  // Counts the files that start in each source; a source shared by more than one file is a solid
  // block, which is how FileForm tells "solid" from "packed".
  std::vector<uint32_t> filesInSource(tree.sources.size());
  for (const auto& file : tree.files) {
    if (file.sourceCount > 0) ++filesInSource[file.firstSource];
  }
  writer.BeginArray("tree");
  for (const auto& file : tree.files) {
    writer.BeginObject()
        .String("path", file.path)
        .Number("size", file.size)
        .Number("time", file.time)
        .String("form", FileForm(tree, filesInSource, file))
        .String("sha256", HexText(file.sha256, tree_layout::kSha256Size))
        .BeginArray("entries");
    for (uint32_t i = 0; i < file.sourceCount; ++i) {
      // A null key writes a bare array element, one entry name for each part of the file.
      writer.String(nullptr, Latin1ToUtf8(tree.sources[file.firstSource + i].entryName));
    }
    writer.EndArray().EndObject();
  }
  writer.EndArray().BeginArray("folders");
  for (const auto& folder : tree.folders) writer.String(nullptr, folder);
  writer.EndArray();
}

std::string SecondsText(int64_t milliseconds) {
  // Rounds to the nearest tenth of a second: 1234 ms gives 12 tenths, printed as "1.2 s", and 1250
  // ms gives 13 tenths, printed as "1.3 s".
  const int64_t tenths = (milliseconds + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

void PrintLayout(const Console& console, const std::wstring& output, const BuildRequest& request,
                 const BuildLayout& layout, int verifiedKey, const DsaKeySet& keys,
                 const BuildOutcome& outcome, bool json) {
  const DirectoryContent& directory = layout.directory;
  const TreeSummary summary = SummarizeTree(request, layout);
  // With JSON, everything goes out as one document through PrintResult, and the text lines below
  // are skipped.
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
        .Number("trailerOffset", layout.trailerOffset);
    writer.BeginObject("summary")
        .Number("files", summary.files)
        .Number("bytes", summary.bytes)
        .Number("packedBytes", summary.packedBytes);
    // A tree with no bytes has no ratio and is written as null rather than -1.
    if (summary.RatioPermille() >= 0) {
      writer.Number("ratioPermille", summary.RatioPermille());
    } else {
      writer.Null("ratioPermille");
    }
    writer.Number("milliseconds", outcome.milliseconds)
        .Number("codeSignings", outcome.signings)
        .String("sha256", outcome.sha256)
        .EndObject();
    if (layout.tree) PrintTree(writer, *layout.tree);
    writer
        .BeginObject("closing")
        .String("kind", AuthBlockKindName(request.closing))
        .Number("offset", layout.closingOffset);
    // A digest closing is made with no key, so its key index is null.
    if (request.closing == AuthBlockKind::TextDigest) {
      writer.Null("keyIndex");
    } else {
      writer.Number("keyIndex", request.closingKeyIndex);
    }
    // verifiedKey stays -1 unless VerifyBuiltPackage sets it, which is shown as null.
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
  // Only a signed closing names its key.
  if (request.closing != AuthBlockKind::TextDigest) {
    text += " (key " + std::to_string(request.closingKeyIndex) + ")";
  }
  console.Print(text + "; keys: " + DescribeKeySet(keys) + "\n");
  if (layout.tree) {
    console.Print(std::to_string(summary.files) + " files, " + std::to_string(summary.bytes) +
                  " bytes packed into " + std::to_string(summary.packedBytes) + " (" +
                  summary.Ratio() + ")\n");
  }
  // The one line a CI log needs, last.
  console.Print("summary: " + std::to_string(summary.files) + " files, " +
                std::to_string(summary.bytes) + " -> " + std::to_string(summary.packedBytes) +
                " bytes (" + summary.Ratio() + "), " + SecondsText(outcome.milliseconds) + ", " +
                (outcome.signings > 0 ? "code-signed" : "not code-signed") + ", SHA-256 " +
                outcome.sha256 + "\n");
}

// --mtime fixes every entry's time; otherwise SOURCE_DATE_EPOCH (the reproducible-builds
// convention), when set, is the latest time an entry may carry.
int ReadEntryTimeRule(const Console& console, const ParsedOptions& parsed, BuildRequest& request) {
  uint32_t seconds = 0;
  // --mtime takes precedence, so SOURCE_DATE_EPOCH is not read at all when it is given.
  if (parsed.Has(L"mtime")) {
    if (!ParseEntryTime(parsed.Value(L"mtime"), seconds)) {
      return UsageError(console, kBuild, L"--mtime must be whole seconds since 1970, from 0 to "
                                         L"4294967295");
    }
    request.fixedTime = seconds;
    return kExitOk;
  }
  std::wstring epoch;
  // An unset or empty variable leaves entry times uncapped.
  if (!ReadEnvironment(kSourceDateEpochVariable, epoch) || epoch.empty()) return kExitOk;
  if (!ParseEntryTime(epoch, seconds)) {
    return UsageError(console, kBuild, L"SOURCE_DATE_EPOCH must be whole seconds since 1970, "
                                       L"from 0 to 4294967295");
  }
  // Unlike --mtime, which sets fixedTime, this only caps each file's own time through latestTime.
  request.latestTime = seconds;
  return kExitOk;
}

// What the command builds: the library's request, where the package goes and who signs it.
struct BuildJob {
  BuildRequest request;
  PlanOptions plan;
  std::wstring inputFolder;  // where relative INPUTs are taken from: the manifest's, or ""
  std::wstring output;
  std::unique_ptr<KeyFileSigner> signer;
  std::wstring signCommand;  // empty: not code-signed
  std::wstring signFolder;   // where the sign command runs: the manifest's, when it is its
};

// Reads a closing kind by its name.
bool ParseClosingKind(const std::wstring& text, AuthBlockKind& kind) {
  // The accepted spellings are exactly what AuthBlockKindName returns for these three kinds. The
  // name is widened character by character before comparing, which suits ASCII names.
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
// `job` receives the manifest's folder where its entries are the INPUTs and where its sign
// command runs, and the sign command unless --no-sign.
bool ReadBuildOptions(const std::vector<std::wstring>& arguments, Console& console,
                      ParsedOptions& parsed, BuildJob& job, int& exitCode) {
  // Each spec gives the long name, the one-letter form (0 for none) and whether it takes a value.
  // The hidden part-size option is listed here although the help text omits it.
  if (!ParseCommand(kBuild, arguments,
                    {{L"stub", 0, true}, {L"setup", 0, true}, {L"name", 0, true},
                     {L"template", 0, true}, {L"key", 0, true}, {L"key-index", 0, true},
                     {L"closing", 0, true}, {L"insecure-digest-closing", 0, false},
                     {L"codec", 0, true}, {L"threads", 0, true}, {L"mtime", 0, true},
                     {L"output", L'o', true}, {L"run", 0, true}, {L"target", 0, true},
                     {L"config", L'c', true}, {L"sign-command", 0, true},
                     {kSignTimeoutOption, 0, true}, {L"exclude", 0, true}, {L"store", 0, true},
                     {L"solid-block", 0, true}, {L"no-solid", 0, false},
                     {L"part-size", 0, true}, {L"no-sign", 0, false},
                     {L"verbose", L'v', false}},
                    console, parsed, exitCode)) {
    return false;
  }
  console.verbose = parsed.Has(L"verbose");
  // Taken before the manifest is merged, because afterwards Has("sign-command") can also be true
  // from the manifest.
  const bool signFromCommandLine = parsed.Has(L"sign-command");
  if (parsed.Has(L"config")) {
    BuildManifest manifest;
    std::wstring error;
    if (!LoadBuildManifest(parsed.Value(L"config"), manifest, error, exitCode)) {
      console.Error(error);
      return false;
    }
    std::map<std::wstring, std::vector<std::wstring>> fromManifest;
    // Grouped by name so that a repeatable option, such as exclude, keeps every manifest
    // occurrence.
    for (const auto& option : manifest.options) fromManifest[option.first].push_back(option.second);
    for (auto& option : fromManifest) {
      // An option given on the command line replaces the manifest's whole list for that name. For
      // example, one --exclude drops all of the manifest's excludes.
      if (!parsed.Has(option.first)) parsed.values[option.first] = std::move(option.second);
    }
    // Command-line INPUTs replace the manifest's entries entirely. inputFolder is set only when
    // the manifest's entries are used, so command-line INPUTs stay relative to the current folder.
    if (parsed.positional.empty()) {
      parsed.positional = manifest.entries;
      job.inputFolder = manifest.folder;
    }
    // A relative path in the manifest's sign command means what its other paths mean.
    if (!signFromCommandLine) job.signFolder = manifest.folder;
  }
  if (parsed.Has(L"sign-command")) {
    // --no-sign matters only when a sign command exists; without one, it is accepted silently.
    if (parsed.Has(L"no-sign")) {
      console.Warning(L"--no-sign: the sign command is skipped; the package is not code-signed");
    } else {
      job.signCommand = parsed.Value(L"sign-command");
    }
  }
  // Checked after the merge, so the manifest may supply the name and the output.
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
  // The stock setup builds its own template in ReadBuildEntries, which would discard a given
  // --template.
  if (stockSetup && parsed.Has(L"template")) {
    exitCode = UsageError(console, kBuild,
                          L"--template cannot be combined with the stock setup (its template "
                          L"carries --run and --target)");
    return false;
  }
  return true;
}

// How the tree becomes entries: --store, --solid-block, --no-solid and the hidden --part-size
// (for tests, which would otherwise need files of 16 MiB).
int ReadPlanOptions(const Console& console, const ParsedOptions& parsed, PlanOptions& plan) {
  plan.customSetup = parsed.Has(L"setup");
  const auto stores = parsed.values.find(L"store");
  if (stores != parsed.values.end()) {
    // Every --store occurrence is kept, converted to UTF-8 for the plan.
    for (const std::wstring& pattern : stores->second) plan.storePatterns.push_back(WideToUtf8(pattern));
  }
  if (parsed.Has(L"no-solid")) {
    if (parsed.Has(L"solid-block")) {
      return UsageError(console, kBuild, L"--no-solid and --solid-block contradict each other");
    }
    // A solid block size of 0 is how the plan is told to pack each file on its own.
    plan.solidBlockSize = 0;
  } else if (parsed.Has(L"solid-block") &&
             !ParseByteSize(parsed.Value(L"solid-block"), 1, 256u << 20, plan.solidBlockSize)) {
    return UsageError(console, kBuild, L"--solid-block must be a size from 1 byte to 256M");
  }
  if (parsed.Has(L"part-size") &&
      !ParseByteSize(parsed.Value(L"part-size"), 1, 256u << 20, plan.partSize)) {
    return UsageError(console, kBuild, L"--part-size must be a size from 1 byte to 256M");
  }
  // Caps the solid-file limit at the part size. For example, --part-size 64K makes it at most
  // 65536.
  plan.solidFileLimit = std::min(kDefaultSolidFileLimit, plan.partSize);
  return kExitOk;
}

// The stub, the closing block, the codec, the threads, the entry times and the package name.
int ReadBuildSettings(const Console& console, const ParsedOptions& parsed, BuildRequest& request,
                      PlanOptions& plan) {
  // An absent --stub reads as empty, which starts the search for the default bootstrapper.
  request.stubPath = parsed.Value(L"stub");
  if (request.stubPath.empty()) {
    std::vector<std::wstring> tried;
    if (!FindDefaultStub(request.stubPath, tried)) {
      std::wstring list;
      for (const std::wstring& candidate : tried) list += L" '" + candidate + L"'";
      console.Error(L"no bootstrapper found (looked for" + list + L"); give --stub");
      return kExitReadError;
    }
    console.Note("using the bootstrapper " + WideToUtf8(request.stubPath));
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
  // Only a text signature may name key 3; number starts at 1, the default key.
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
  // hardware_concurrency() may return 0, so at least one thread is used.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  number = cores;
  if (parsed.Has(L"threads") && !ParseBoundedNumber(parsed.Value(L"threads"), 1, 256, number)) {
    return UsageError(console, kBuild, L"--threads must be a number from 1 to 256");
  }
  request.threads = static_cast<unsigned>(number);
  // These run after the closing block and key checks, so the first bad option in this order is the
  // one reported.
  int exitCode = ReadPlanOptions(console, parsed, plan);
  if (exitCode != kExitOk) return exitCode;
  exitCode = ReadEntryTimeRule(console, parsed, request);
  if (exitCode != kExitOk) return exitCode;

  // The Latin-1 conversion is checked first. The quote and control-character test then runs on the
  // original wide text.
  if (!ToPackageText(console, L"--name", parsed.Value(L"name"), request.packageName)) {
    return kExitBadInput;
  }
  // The name reaches setup inside a quoted argument of its command line.
  for (wchar_t c : parsed.Value(L"name")) {
    // Refuses characters below 0x20 and DEL (0x7F), along with the double quote.
    if (c == L'"' || c < 0x20 || c == 0x7F) {
      console.Error(L"--name holds a double quote or a control character, which cannot go "
                    L"inside the quoted argument setup receives it in");
      return kExitBadInput;
    }
  }
  PackageError error;
  // The stub file itself is checked last, after every option has passed.
  return CheckStubFile(request.stubPath, error) ? kExitOk : ReportError(console, error);
}

// -v: how the tree becomes entries.
void DescribePlan(const Console& console, const tree_layout::Layout& tree, size_t entries) {
  std::vector<uint32_t> filesInSource(tree.sources.size());
  size_t parts = 0;
  for (const auto& file : tree.files) {
    if (file.sourceCount > 0) ++filesInSource[file.firstSource];
    // Counts every part of each split file, so a file in three parts adds 3.
    if (file.sourceCount > 1) parts += file.sourceCount;
  }
  size_t solid = 0, stored = 0;
  for (size_t i = 0; i < tree.sources.size(); ++i) {
    if (tree.sources[i].kind == tree_layout::SourceKind::Stored) ++stored;
    // A stored source shared by several files counts both as stored and as a solid block.
    if (filesInSource[i] > 1) ++solid;
  }
  console.Step("plan: " + std::to_string(entries) + " entries for " +
               std::to_string(tree.files.size()) + " files and " +
               std::to_string(tree.folders.size()) + " folders: " + std::to_string(solid) +
               " solid blocks, " + std::to_string(parts) + " parts, " + std::to_string(stored) +
               " stored");
}

// A package for the stock setup that its own rules know cannot run is refused before anything
// is written (run_check.h); a --run program the system must find is a warning.
int CheckStockSetupCanRun(const Console& console, const ParsedOptions& parsed,
                          const tree_layout::Layout& tree) {
  std::wstring reason;
  // The target is checked even when --target is absent, in which case CheckTargetFolder receives
  // an empty string.
  if (!CheckTargetFolder(parsed.Value(L"target"), reason)) {
    console.Error(reason);
    return kExitBadInput;
  }
  if (!parsed.Has(L"run")) return kExitOk;
  std::vector<std::string> packed;
  // The tree's paths are passed along so a --run program that is one of the packed files can be
  // recognised.
  for (const auto& file : tree.files) packed.push_back(file.path);
  const RunProgramCheck check = CheckRunProgram(parsed.Value(L"run"), packed);
  if (check.verdict == RunProgramVerdict::kRefused) {
    console.Error(check.reason);
    return kExitBadInput;
  }
  if (check.verdict == RunProgramVerdict::kUncertain) console.Warning(check.reason);
  return kExitOk;
}

// The entries: the setup program first, then the tree's as the plan makes them, the layout
// last; the output, and the command template (the stock setup's names no file).
int ReadBuildEntries(const Console& console, const ParsedOptions& parsed, BuildJob& job) {
  BuildRequest& request = job.request;
  const bool stockSetup = !parsed.Has(L"setup");
  std::wstring setupPath = parsed.Value(L"setup");
  // When the stock setup is found, setupPath receives its path, and the rest of this function uses
  // it like a given --setup.
  if (stockSetup && !LocateStockSetup(console, request.stubPath, setupPath)) return kExitReadError;

  // The stock setup re-checks the entries with its own key block: it gets the same keys.
  PackageInput setup{setupPath, std::string(), stockSetup};
  std::wstring reason;
  const std::wstring setupName = PathBaseName(setupPath);
  if (!CheckEntryName(setupName, setup.name, reason)) {
    console.Error(L"entry name '" + setupName + L"' (from '" + setupPath + L"') " + reason);
    return kExitBadInput;
  }
  const std::string prefix = tree_layout::kSyntheticPrefix;
  // Only the first prefix-length characters are taken (fewer when the name is shorter), and their
  // ASCII capitals are lowered before the comparison.
  std::string folded = setup.name.substr(0, prefix.size());
  for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (folded == prefix) {
    console.Error(L"entry name '" + setupName + L"' (from '" + setupPath + L"') starts with '" +
                  Utf8ToWide(prefix) + L"', which sfxpack keeps for its own entries");
    return kExitBadInput;
  }
  request.entries.push_back(setup);
  // The setup program is always entry 0. PrintLayout reads entries[mainIndex] to name the main
  // entry.
  request.mainIndex = 0;

  TreeInputRequest treeRequest;
  treeRequest.arguments = parsed.positional;
  const auto excludes = parsed.values.find(L"exclude");
  if (excludes != parsed.values.end()) treeRequest.excludes = excludes->second;
  treeRequest.baseFolder = job.inputFolder;
  // Standard input is passed as a function, leaving to ExpandTreeInputs when it is read; it is
  // read whole, as bytes.
  treeRequest.readStandardInput = [] {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  };
  TreeInputs inputs;
  PackageError error;
  if (!ExpandTreeInputs(treeRequest, inputs, error)) return ReportError(console, error);
  console.Step("inputs: " + std::to_string(inputs.files.size()) + " files");
  job.plan.setupEntryName = setup.name;
  PayloadPlan plan;
  if (!PlanPayload(inputs, job.plan, plan, error)) return ReportError(console, error);
  if (console.verbose) DescribePlan(console, plan.layout, plan.entries.size());
  // Only the stock setup's --target and --run are checked, and this happens before anything is
  // written.
  if (stockSetup) {
    const int checked = CheckStockSetupCanRun(console, parsed, plan.layout);
    if (checked != kExitOk) return checked;
  }

  // Written over its own input, the package would read a half-written file.
  job.output = parsed.Value(L"output");
  // The stub, the setup program and every tree source are compared with the output, since each of
  // them is read while the package is written.
  std::vector<std::wstring> readPaths = {request.stubPath, setupPath};
  for (const TreeFileInput& file : inputs.files) readPaths.push_back(file.source);
  for (const std::wstring& input : readPaths) {
    if (IsSameFile(job.output, input)) {
      console.Error(L"-o '" + job.output + L"' is the same file as the input '" + input +
                    L"'; write the package elsewhere");
      return kExitBadInput;
    }
  }
  // Here this is 1, since only the setup entry precedes the tree's entries; SummarizeTree relies
  // on this offset.
  request.firstSourceEntry = request.entries.size();
  for (PackageInput& entry : plan.entries) request.entries.push_back(std::move(entry));
  request.treeFiles = std::move(inputs.files);
  request.layout = std::move(plan.layout);

  std::wstring commandTemplate =
      parsed.Has(L"template") ? parsed.Value(L"template") : Utf8ToWide(kDefaultTemplate);
  if (stockSetup) {
    commandTemplate =
        stock_setup::MakeLayoutTemplate(parsed.Value(L"target"), parsed.Value(L"run"));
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
  // The record key is always used. The closing key is added unless the closing is a digest or uses
  // the same index, so no key is listed twice.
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
  // Settings come first because ReadBuildEntries looks for the stock setup beside
  // request.stubPath, and the signer comes last because its keys depend on the closing read here.
  int exitCode = ReadBuildSettings(console, parsed, job.request, job.plan);
  if (exitCode == kExitOk) exitCode = ReadBuildEntries(console, parsed, job);
  if (exitCode == kExitOk) exitCode = LoadBuildSigner(console, parsed, job);
  return exitCode;
}

// A failed step: the partial file goes, the output stays as it was, and an interrupt says so.
int ReportFailure(const Console& console, const BuildJob& job, PartialPackage& partial,
                  const PackageError& error) {
  partial.Remove();
  // Only an interrupt gets the special message; any other error is reported as usual, after the
  // partial file is removed.
  if (error.kind != PackageErrorKind::Interrupted) return ReportError(console, error);
  console.Error(L"interrupted: removed " + partial.Path() + L"; " + job.output +
                L" left as it was");
  return ExitCodeFor(error.kind);
}

// Builds into the partial file with a progress line; a Ctrl-C (Windows) stops it.
bool BuildWithProgress(const Console& console, BuildJob& job, PartialPackage& partial,
                       BuildLayout& layout, PackageError& error) {
  ProgressLine progress(console, "packing");
  // The callback holds a reference to the local progress line, so it is cleared before returning.
  // A later call would otherwise use a destroyed object.
  job.request.onProgress = [&progress](uint64_t done, uint64_t total) {
    progress.Update(done, total);
  };
  // Polled during the build, so an interrupt stops it with an Interrupted error that ReportFailure
  // recognises.
  job.request.cancelled = [] { return InterruptRequested(); };
  const bool built = partial.Build(job.request, *job.signer, layout, error);
  job.request.onProgress = nullptr;
  return built;
}

// Code-signs the partial file into the output when a sign command asks for it, else moves it
// there. The output is untouched unless this succeeds.
int PublishPackage(const Console& console, const ParsedOptions& parsed, const BuildJob& job,
                   PartialPackage& partial, BuildLayout& layout, BuildOutcome& outcome) {
  // Without a sign command, the verified partial file is simply moved over the output.
  if (job.signCommand.empty()) {
    PackageError error;
    return partial.Publish(error) ? kExitOk : ReportError(console, error);
  }
  // Signed from the partial file into the output, so that a failed signing writes nothing.
  CodeSignOutcome signing;
  const int exitCode = CodeSignWithOptions(console, partial.Path(), job.output, job.signCommand,
                                           job.signFolder, parsed, signing);
  if (exitCode == kExitInterrupted) {
    // An interrupted signing is reported like an interrupted build, which also removes the partial
    // file.
    return ReportFailure(console, job, partial, {PackageErrorKind::Interrupted, L""});
  }
  if (exitCode != kExitOk) return exitCode;
  partial.Remove();
  outcome.signings = signing.rounds;
  // Signing changes the file, so the size is read again from the output. It stays 0 when the
  // output cannot be examined.
  layout.size = 0;
  PathFacts facts;
  if (ExaminePath(job.output, facts)) layout.size = static_cast<uint32_t>(facts.size);
  console.Note("code-signed in " + std::to_string(signing.rounds) +
               " signings; closing block verified with key " +
               std::to_string(signing.verifiedKey));
  return kExitOk;
}

// The output's SHA-256 as hex, for the summary ("" when it cannot be read).
std::string OutputDigest(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  std::wstring reason;
  // An unreadable output gives an empty digest, which the summary prints as it is.
  if (!ReadWholeFile(path, bytes, reason)) return std::string();
  uint8_t digest[kSha256Size];
  Sha256(bytes.data(), bytes.size(), digest);
  return HexText(digest, kSha256Size);
}

// The output's folder, made when missing (init's default dist/ is).
int MakeOutputFolder(const Console& console, const std::wstring& output) {
  std::wstring folder = PathFolder(output);
  while (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  PathFacts facts;
  // An empty folder means the output goes into the current folder, which already exists.
  if (folder.empty() || (ExaminePath(folder, facts) && facts.isDirectory)) return kExitOk;
  if (!MakeFolders(folder)) {
    console.Error(L"the output folder '" + folder + L"' cannot be created: " +
                  LastSystemErrorText());
    return kExitWriteError;
  }
  console.Step("created the output folder " + WideToUtf8(folder));
  return kExitOk;
}

}  // namespace

// Read the request, build, verify, sign, publish, report.
int RunBuildCommand(const std::vector<std::wstring>& arguments, Console& console) {
  // The clock starts before the options are read, so the reported time covers the whole command.
  const auto started = std::chrono::steady_clock::now();
  ParsedOptions parsed;
  int exitCode = 0;
  BuildJob job;
  // After --help or an error, exitCode already holds the code to return.
  if (!ReadBuildOptions(arguments, console, parsed, job, exitCode)) return exitCode;
  exitCode = ReadBuildJob(console, parsed, job);
  if (exitCode == kExitOk) exitCode = MakeOutputFolder(console, job.output);
  if (exitCode != kExitOk) return exitCode;

  // Written beside the output and moved over it only at the end, so that a failed or
  // interrupted build leaves the output as it was and no partial package.
  PartialPackage partial(job.output);
  // The note that an interrupt adds, saying the output is unchanged.
  SetInterruptNote("; " + WideToUtf8(job.output) + " left as it was");
  BuildLayout layout;
  PackageError error;
  console.Step("packing into " + WideToUtf8(partial.Path()));
  if (!BuildWithProgress(console, job, partial, layout, error)) {
    return ReportFailure(console, job, partial, error);
  }
  // Checked as the installer will check itself, with the keys stamped into its own stub, before
  // it takes the output's name: a package that does not verify is never written.
  console.Step("verifying with the package's own keys");
  DsaKeySet keys;
  int verifiedKey = -1;
  // The closing kind requested is passed in. keys and verifiedKey are filled for the report.
  if (!VerifyBuiltPackage(partial.Path(), job.request.closing, keys, verifiedKey, error)) {
    return ReportFailure(console, job, partial, error);
  }
  BuildOutcome outcome;
  exitCode = PublishPackage(console, parsed, job, partial, layout, outcome);
  if (exitCode != kExitOk) return exitCode;
  console.Step("published " + WideToUtf8(job.output));
  // The digest is taken from the published output, after any code signing, so it matches the file
  // on disk.
  outcome.sha256 = OutputDigest(job.output);
  outcome.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
  PrintLayout(console, job.output, job.request, layout, verifiedKey, keys, outcome,
              parsed.Has(L"json"));
  return kExitOk;
}
