// sfxpack list and sfxpack verify: what the bootstrapper sees in a package.
#include <new>
#include <set>
#include <utility>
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
#include "tools/package/package_tree.h"
#include "tools/package/text_convert.h"
#include "tools/package/tree_extract.h"

namespace {

// Name and help text for list; the help describes both the entry table and the tree view that
// RunListCommand chooses between.
const CommandInfo kList = {
    "list",
    "Usage: sfxpack list [--json] [--entries] [--sha256] [-v] [--keys KEYFILE] FILE\n"
    "\n"
    "Opens the package as its bootstrapper does (authentication first, with the keys its own\n"
    "stub carries) and prints its name,\n"
    "its setup command-line template, where the setup program's record lies, and every entry\n"
    "with its offset, length and time.\n"
    "\n"
    "A package that installs a tree of files is shown as that tree instead: one line per file\n"
    "(size, how it is kept: packed alone, solid with other files, stored as it is, or in parts;\n"
    "the package bytes of its own sources, its time and its path), the empty folders, and a\n"
    "summary of the files' bytes before and after packing. --entries shows the entries.\n"
    "\n"
    "Options:\n"
    "  --keys FILE    open with this key file's public keys instead\n"
    "  --entries      list the package's entries even when it holds a tree\n"
    "  --sha256       add each file's SHA-256 to the tree\n"
    "  -v, --verbose  add each file's SHA-256 and the entries its bytes lie in\n"
    "  --json         print JSON (a tree's files always with their SHA-256 and sources)\n"
    "  -q, --quiet    print nothing; the exit code tells whether the package opens\n"
    "  -h, --help     this text\n"};

// Name and help text for verify; RunVerifyCommand prints one line per check named here and exits 0
// only when its passed flag holds.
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
    "A package that installs a tree of files is also checked file by file: its layout must\n"
    "verify and decode, and every file's bytes must match its SHA-256 (this reads and decodes\n"
    "every source, so it takes about as long as extracting; entries kept stored, which carry no\n"
    "signature block, are covered by these digests).\n"
    "Exit code 0 only when all of these pass.\n"
    "\n"
    "Options:\n"
    "  --keys FILE   check with this key file's public keys (a public or a private key file)\n"
    "  --json        print JSON\n"
    "  -q, --quiet   print nothing; only the exit code\n"
    "  -h, --help    this text\n"};

// Accepts exactly one positional argument as the package path; none gives a "missing FILE" usage
// error and two or more give "too many arguments", with UsageError's exit code left in exitCode
// and false returned.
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
  // A key set without keys, or a failed seek, counts as a failed check rather than an error;
  // otherwise the whole region is read as one block of length bytes.
  if (!keys.HasKeys() || !SeekToOffset(file, offset)) return false;
  uint8_t* block = file.ReadBlock(length);
  if (!block) return false;
  BlockGuard guard(file, block);
  // Only the record key at kRecordKeyIndex is tried, which verify's output calls key 0; any result
  // other than kOk is a plain false.
  return VerifyTrailingSignatureBlock(block, length, keys.Key(kRecordKeyIndex)) == kOk;
}

// Why no closing block counts, when the certificate table explains it; empty otherwise.
std::string CertificateTableFaultText(const std::wstring& path) {
  // Opens the package on its own handle; a file that cannot be opened yields the empty string, the
  // same as a table without a fault, so callers test only for emptiness.
  CUFile file;
  if (!file.OpenRead(path.c_str())) return "";
  // Each fault kind maps to a sentence shown after "refused:" or as placementFault; None falls
  // through to the empty result.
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
  // Only the first 4096 bytes, or the whole file when it is smaller, are read, and count rather
  // than size is passed on so a short read parses just the bytes that arrived.
  const uint32_t size = std::min<uint32_t>(file.GetSize(), 4096);
  std::vector<uint8_t> header(size);
  uint32_t count = 0;
  return file.Read(header.data(), size, &count) && ReadPeHeaderFields(header.data(), count, fields);
}

// The regions of the tree's stored sources: entries without a signature block.
std::set<std::pair<uint32_t, uint32_t>> StoredRegions(const PackageTree& tree) {
  std::set<std::pair<uint32_t, uint32_t>> regions;
  // tree.sources and tree.layout.sources are indexed together, so position i in one describes the
  // same source as position i in the other; an empty tree.sources gives an empty set.
  for (size_t i = 0; i < tree.sources.size(); ++i) {
    if (tree.layout.sources[i].kind == tree_layout::SourceKind::Stored) {
      // A region is keyed by offset and length together, the same pair verify compares each
      // archive entry against.
      regions.insert({tree.sources[i].offset, tree.sources[i].length});
    }
  }
  return regions;
}

// Entry names in the layout are Latin-1; converting them keeps the text and JSON output in UTF-8.
std::string EntryNameText(const std::string& latin1) { return Latin1ToUtf8(latin1); }

const char* SourceKindName(tree_layout::SourceKind kind) {
  // Every kind other than Stored is shown as "record".
  return kind == tree_layout::SourceKind::Stored ? "stored" : "record";
}

// "12.5 %": `part` of `whole` in percent, one decimal; "-" for nothing.
std::string PercentText(uint64_t part, uint64_t whole) {
  // Rounds to the nearest tenth of a percent: part 1 of whole 8 gives (1000 + 4) / 8 = 125
  // permille, printed as "12.5 %". A zero whole, such as files totalling no bytes, gives "-"
  // instead of a division by zero.
  if (whole == 0) return "-";
  const uint64_t permille = (part * 1000 + whole / 2) / whole;
  return std::to_string(permille / 10) + "." + std::to_string(permille % 10) + " %";
}

std::string StorageText(const tree_layout::Layout& layout, const tree_layout::File& file) {
  const TreeStorage storage = StorageOf(layout, file);
  std::string text = StorageName(storage);
  // Only Parts storage carries a count, the file's number of sources, in parentheses after the
  // storage name.
  if (storage == TreeStorage::Parts) text += "(" + std::to_string(file.sourceCount) + ")";
  return text;
}

// The package bytes shown for a file: its own sources', or "-" where they are shared (solid)
// or there are none.
std::string PackedText(const PackageTree& tree, const tree_layout::File& file) {
  const TreeStorage storage = StorageOf(tree.layout, file);
  // Solid files share their sources with other files and Empty files have none, so neither has a
  // byte count of its own; both show "-", as the JSON writes null.
  if (storage == TreeStorage::Solid || storage == TreeStorage::Empty) return "-";
  return std::to_string(SourceBytesOf(tree, file));
}

std::string TreeText(const PackageTree& tree, bool sha256, bool verbose) {
  const tree_layout::Layout& layout = tree.layout;
  const TreeSummary summary = SummarizeTree(tree);
  std::string text = "tree:     " + std::to_string(layout.files.size()) + " files, " +
                     std::to_string(layout.folders.size()) + " empty folders\n";
  // The header and every row share one buffer and the same column widths, so the columns line up;
  // snprintf truncates a row longer than 159 characters instead of overflowing.
  char line[160];
  std::snprintf(line, sizeof(line), "  %14s  %-9s %14s  %-23s  ", "size", "storage", "packed",
                "time");
  text += line;
  // "sha256" plus 58 spaces is 64 characters, the width of a hex SHA-256, so the heading lines up
  // with the digests beneath it.
  if (sha256) text += std::string("sha256") + std::string(58, ' ') + "  ";
  text += "path\n";
  for (const tree_layout::File& file : layout.files) {
    std::snprintf(line, sizeof(line), "  %14llu  %-9s %14s  %-23s  ",
                  static_cast<unsigned long long>(file.size), StorageText(layout, file).c_str(),
                  PackedText(tree, file).c_str(), UtcTimeText(file.time).c_str());
    text += line;
    if (sha256) text += Sha256Hex(file.sha256) + "  ";
    text += file.path + "\n";
    // Verbose rows add a line naming each source entry in order with its kind and size; a nonzero
    // file.offset means the file starts that many bytes into its first source.
    if (verbose && file.sourceCount > 0) {
      text += "      in";
      for (uint32_t i = 0; i < file.sourceCount; ++i) {
        const tree_layout::Source& source = layout.sources[file.firstSource + i];
        text += std::string(i ? "," : "") + " " + EntryNameText(source.entryName) + " (" +
                SourceKindName(source.kind) + ", " + std::to_string(source.size) + " bytes)";
      }
      if (file.offset != 0) text += ", from byte " + std::to_string(file.offset);
      text += "\n";
    }
  }
  for (const std::string& folder : layout.folders) {
    // Empty folders get placeholder columns and a trailing slash; when digests are shown, 64 blank
    // characters stand in for the digest so their paths stay aligned.
    std::snprintf(line, sizeof(line), "  %14s  %-9s %14s  %-23s  ", "-", "folder", "-", "");
    text += line;
    if (sha256) text += std::string(64, ' ') + "  ";
    text += folder + "/\n";
  }
  // For example, 2000 file bytes packed into 500 give (500 * 1000 + 1000) / 2000 = 250 permille,
  // printed as "(25.0 %)".
  text += "summary:  " + std::to_string(summary.files) + " files, " +
          std::to_string(summary.bytes) + " bytes; packed " +
          std::to_string(summary.packedBytes) + " bytes (" +
          PercentText(summary.packedBytes, summary.bytes) + ")\n";
  return text;
}

// Adds a "tree" member to an object the caller has already begun; every Begin here is matched by
// an End, so the caller can add further members and then close its own object.
void WriteTreeJson(const PackageTree& tree, JsonWriter& writer) {
  const tree_layout::Layout& layout = tree.layout;
  const TreeSummary summary = SummarizeTree(tree);
  writer.BeginObject("tree")
      .BeginObject("layoutEntry")
      .String("name", tree_layout::kEntryName)
      .Number("offset", tree.layoutEntry.offset)
      .Number("length", tree.layoutEntry.length)
      .EndObject()
      .BeginArray("files");
  for (const tree_layout::File& file : layout.files) {
    const TreeStorage storage = StorageOf(layout, file);
    writer.BeginObject()
        .String("path", file.path)
        .Number("size", static_cast<int64_t>(file.size))
        .Number("time", file.time)
        .String("timeText", UtcTimeText(file.time))
        .String("sha256", Sha256Hex(file.sha256))
        .String("storage", StorageName(storage));
    // Same rule as PackedText: shared or absent sources give null rather than a number.
    if (storage == TreeStorage::Solid || storage == TreeStorage::Empty) {
      writer.Null("packedBytes");
    } else {
      writer.Number("packedBytes", static_cast<int64_t>(SourceBytesOf(tree, file)));
    }
    // Each source combines what the layout records (entry name, kind, size) with where
    // tree.sources places that entry in the package (offset, length), both read at the same index.
    writer.Number("offsetInFirstSource", static_cast<int64_t>(file.offset)).BeginArray("sources");
    for (uint32_t i = 0; i < file.sourceCount; ++i) {
      const uint32_t index = file.firstSource + i;
      const tree_layout::Source& source = layout.sources[index];
      writer.BeginObject()
          .String("entry", EntryNameText(source.entryName))
          .String("kind", SourceKindName(source.kind))
          .Number("size", static_cast<int64_t>(source.size))
          .Number("offset", tree.sources[index].offset)
          .Number("length", tree.sources[index].length)
          .EndObject();
    }
    writer.EndArray().EndObject();
  }
  writer.EndArray().BeginArray("folders");
  // Folders are unnamed array elements, hence the null name.
  for (const std::string& folder : layout.folders) writer.String(nullptr, folder);
  writer.EndArray()
      .BeginObject("summary")
      .Number("files", static_cast<int64_t>(summary.files))
      .Number("folders", static_cast<int64_t>(layout.folders.size()))
      .Number("bytes", static_cast<int64_t>(summary.bytes))
      .Number("packedBytes", static_cast<int64_t>(summary.packedBytes))
      .String("packedPercent", PercentText(summary.packedBytes, summary.bytes))
      .EndObject()
      .EndObject();
}

}  // namespace

// Opens the package as the bootstrapper would, then prints either its entry table or its file
// tree, as text or JSON; a package that does not open exits with kExitRejected.
int RunListCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  std::wstring path;
  // Each option row gives the long name, a short letter or 0 for none, and whether the option
  // takes a value; only --keys takes one.
  if (!ParseCommand(kList, arguments,
                    {{L"keys", 0, true}, {L"entries", 0, false}, {L"sha256", 0, false},
                     {L"verbose", L'v', false}},
                    console, parsed, exitCode) ||
      !SinglePath(kList, parsed, console, path, exitCode)) {
    return exitCode;
  }
  DsaKeySet keys, own;
  // PackageCheckKeys fills keys, the set the package is opened with, and own, the package's own
  // set; on failure it leaves the exit code in exitCode.
  if (!PackageCheckKeys(console, path, parsed.Value(L"keys", L""), keys, own, exitCode)) {
    return exitCode;
  }
  SfxArchive archive;
  // The main program is not needed here: nothing is decoded ahead.
  const ResultCode opened = archive.Open(path.c_str(), keys, SfxArchive::CheckOrder::CheckFirst);
  if (opened != 0) {
    console.Error(L"'" + path + L"' does not open as a package: " +
                  Utf8ToWide(DescribeResult(opened)) +
                  L"; 'sfxpack verify' tells more");
    return kExitRejected;
  }
  // The tree view replaces the entry table only when the package has a tree layout and --entries
  // was not given; otherwise the tree is never read.
  const bool showTree = HasTreeLayout(archive) && !parsed.Has(L"entries");
  PackageTree tree;
  if (showTree) {
    PackageError error;
    if (!ReadPackageTree(archive, keys, tree, error)) {
      // A tree that cannot be read is reported with the error's own kind, and ReportError's result
      // becomes the exit code.
      return ReportError(console, {error.kind, L"'" + path + L"': " + error.detail});
    }
  }
  const SfxEntry* mainEntry = nullptr;
  // The main program is matched to an entry only by identical offset and length; when none
  // matches, the JSON writes a null entry and the text leaves the entry name out.
  for (const auto& entry : archive.entries) {
    if (entry.offset == archive.mainOffset && entry.length == archive.mainLength) {
      mainEntry = &entry;
      break;
    }
  }
  // In JSON mode, quiet suppresses the output, yet the exit code is still kExitOk because the
  // package opened.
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
    writer.EndArray();
    if (showTree) WriteTreeJson(tree, writer);
    writer.EndObject();
    if (!console.quiet) console.PrintResult(writer.Text());
    return kExitOk;
  }
  std::string text = "package:  " + WideToUtf8(archive.packageName) + "\n" +
                     "template: " + WideToUtf8(archive.commandTemplate) + "\n" +
                     "main:     offset " + std::to_string(archive.mainOffset) + ", length " +
                     std::to_string(archive.mainLength) +
                     (mainEntry ? " (entry " + WideToUtf8(mainEntry->name) + ")" : "") + "\n";
  // --verbose implies the SHA-256 column as well as the per-file source lines.
  if (showTree) {
    const bool verbose = parsed.Has(L"verbose");
    text += TreeText(tree, verbose || parsed.Has(L"sha256"), verbose);
    console.Print(text);
    return kExitOk;
  }
  text += "entries:  " + std::to_string(archive.entries.size()) + "\n";
  // Each name is appended after the fixed-width columns, so a long name is never cut off by the
  // buffer.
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

// Runs every check and records each result, so one failure does not hide the others from the
// report; passed combines them and decides the exit code.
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
  // Without --keys the keys are the package's own, so there is nothing to compare and ownDiffer
  // stays false.
  const bool ownDiffer = !keyFile.empty() && !own.SameKeysAs(keys);
  AuthBlock block;
  const ResultCode found =
      FindAuthBlock(path.c_str(), block.payload, &block.signedEnd, &block.kind);
  const AuthBlockKind kind = block.kind;
  const uint32_t signedEnd = block.signedEnd;
  // kResultNotAuthentic is carried on as "no closing block" (hasBlock false) and reported; any
  // other failure ends the command with kExitReadError.
  if (found != kOk && found != kResultNotAuthentic) {
    console.Error(L"'" + path + L"' cannot be read: " + Utf8ToWide(DescribeResult(found)));
    return kExitReadError;
  }
  const bool hasBlock = found == kOk;
  const std::string tableFault = CertificateTableFaultText(path);
  // result starts as found, so with no block it stays kResultNotAuthentic and authenticated is
  // false; keyUsed stays -1 unless the closing check sets it.
  int keyUsed = -1;
  ResultCode result = found;
  // The closing block's check reads the whole file, and so do opening the package and checking
  // each entry's block: the first runs on a second thread beside the other two.
  std::thread closingCheck;
  if (hasBlock) {
    const AuthClass authClass =
        kind == AuthBlockKind::TextDigest ? AuthClass::DigestClass : AuthClass::SignatureClass;
    // The thread captures result, keyUsed, block and path by reference, and the main thread does
    // not read result or keyUsed before the join. bad_alloc is caught because an exception leaving
    // a thread's function calls std::terminate.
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
  int entriesStored = 0;  // a tree's stored sources: no block, covered by the files' digests
  std::vector<std::wstring> failedEntries;
  bool hasTree = false;
  bool treePassed = false;
  PackageTree tree;
  PackageError treeError;
  // If anything here throws, the thread is joined before the rethrow, since destroying a joinable
  // std::thread calls std::terminate.
  try {
    // The main program is not needed here: nothing is decoded ahead.
    opened = archive.Open(path.c_str(), keys, SfxArchive::CheckOrder::CheckFirst);
    // The tree is read and each file checked against its SHA-256 only when the package opened;
    // treePassed needs both steps, and treeError holds the fault of whichever failed.
    hasTree = opened == 0 && HasTreeLayout(archive);
    if (hasTree) {
      treePassed = ReadPackageTree(archive, keys, tree, treeError) &&
                   CheckPackageTreeFiles(archive, tree, treeError);
    }
    if (opened == 0) {
      // Stored sources carry no signature block, so their entries are counted apart instead of
      // failing; when no tree was read the set is empty and every entry is checked.
      const auto stored = StoredRegions(tree);
      for (const auto& entry : archive.entries) {
        if (stored.count({entry.offset, entry.length}) != 0) {
          ++entriesStored;
          continue;
        }
        // RecordBlockVerifies seeks to each entry itself, so the shared archive.file handle can be
        // reused in any entry order.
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
  // Joined here, before result and keyUsed are read below.
  if (closingCheck.joinable()) closingCheck.join();
  PeHeaderFields pe;
  // The PE header is read on a fresh handle; a file that is not PE, or cannot be read, counts as
  // not code-signed.
  const bool isPe = ReadHeaderFields(path, pe);
  const bool codeSigned = isPe && IsCodeSigned(pe);
  // A digest block matches its digest whoever computed it: only a signature authenticates.
  const bool digestOnly = hasBlock && kind == AuthBlockKind::TextDigest;
  const bool authenticated = result == kOk && !digestOnly;
  // The Authenticode table and the certificate-table fault text are reported but do not enter
  // passed themselves.
  const bool passed =
      authenticated && opened == 0 && failedEntries.empty() && (!hasTree || treePassed);

  if (parsed.Has(L"json")) {
    JsonWriter writer;
    writer.BeginObject().String("file", WideToUtf8(path));
    // packageFingerprint is empty when the package carries no keys of its own.
    writer.BeginObject("keys")
        .String("source", keyFile.empty() ? "package" : "file")
        .String("fingerprint", KeySetFingerprint(keys))
        .Bool("publishedTestSet", IsPublishedTestSet(keys))
        .String("packageFingerprint", own.HasKeys() ? KeySetFingerprint(own) : "")
        .Bool("packageKeysDiffer", ownDiffer)
        .EndObject();
    // Without a closing block, kind and signedEnd are null, but the closing object is still
    // written, so its later members are always present.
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
    // authenticated ends the closing object; the open result and entry results follow at the top
    // level.
    writer.Bool("authenticated", authenticated).EndObject()
        .Number("openResult", opened)
        .String("openResultText", DescribeResult(opened))
        .Number("entriesVerified", entriesVerified)
        .BeginArray("entriesFailed");
    for (const auto& name : failedEntries) writer.String(nullptr, WideToUtf8(name));
    writer.EndArray();
    // The tree object appears only for tree packages, with the fault text when its check failed.
    if (hasTree) {
      writer.BeginObject("tree")
          .Bool("passed", treePassed)
          .Number("files", static_cast<int64_t>(tree.layout.files.size()))
          .Number("entriesStored", entriesStored);
      if (treePassed) {
        writer.Null("fault");
      } else {
        writer.String("fault", WideToUtf8(treeError.detail));
      }
      writer.EndObject();
    }
    writer.BeginObject("authenticode").Bool("present", codeSigned);
    // Table offset and size are written only when a certificate table is present.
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
    // The differing set goes on a continuation line indented to the value column.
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
      // Stored entries are left out of the count: of 10 entries with 3 stored and 6 verifying,
      // this prints "6 of 7 verify with key 0 (3 more stored, without a block)".
      text += "entry blocks:   " + std::to_string(entriesVerified) + " of " +
              std::to_string(archive.entries.size() - entriesStored) + " verify with key 0";
      if (entriesStored > 0) {
        text += " (" + std::to_string(entriesStored) + " more stored, without a block)";
      }
      text += "\n";
      for (const auto& name : failedEntries) text += "  fails: " + WideToUtf8(name) + "\n";
    }
    if (hasTree) {
      text += "tree:           ";
      text += treePassed ? std::to_string(tree.layout.files.size()) +
                               " files match their SHA-256 (every source read)\n"
                         : "fails: " + WideToUtf8(treeError.detail) + "\n";
    }
    text += "authenticode:   ";
    text += codeSigned ? "certificate table at " + std::to_string(pe.certificateTableOffset) +
                             ", " + std::to_string(pe.certificateTableSize) + " bytes\n"
                       : std::string("none\n");
    text += passed ? "OK\n" : "FAILED\n";
    console.Print(text);
  }
  // The warnings and the final error follow the report in both the text and JSON modes.
  if (IsPublishedTestSet(keys)) {
    console.Warning(L"checked with the published TEST keys: anyone can sign for them; never "
                    L"ship such an installer");
  }
  if (ownDiffer) {
    console.Warning(L"the package's own keys differ from '" + keyFile +
                    L"': the installer checks itself with its own");
  }
  // A digest-only package gets its own explanation; any other failure gets the general message,
  // with the certificate-table fault added when there is one.
  if (digestOnly) {
    console.Error(L"'" + path + L"' is not authenticated: its closing block is a digest, which "
                  L"anyone can compute, and the bootstrapper refuses it");
  } else if (!passed) {
    console.Error(L"'" + path + L"' does not pass verification" +
                  (tableFault.empty() ? L"" : L": " + Utf8ToWide(tableFault)));
  }
  // Any failed check gives kExitRejected; a file that could not be read has already exited with
  // kExitReadError.
  return passed ? kExitOk : kExitRejected;
}
