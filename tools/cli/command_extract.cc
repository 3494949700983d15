// sfxpack extract: writes what the bootstrapper writes into its workspace.
#include <algorithm>
#include <memory>

#include "archive/package_format.h"
#include "archive/sfx_archive.h"
#include "io/folder.h"
#include "io/package_record.h"
#include "progress/progress_observer.h"
#include "tools/cli/command_common.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_writer.h"
#include "tools/package/package_tree.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"
#include "tools/package/tree_extract.h"
#include "tools/package/tree_select.h"

namespace {

const CommandInfo kExtract = {
    "extract",
    "Usage: sfxpack extract [--entries] [--decode] [--path PATTERN]... [--json] FILE DIR\n"
    "\n"
    "Opens the package as the bootstrapper does and writes what it writes into its workspace:\n"
    "the decoded setup program as DIR/setup.ovr and every entry, still packed and signed, under\n"
    "its own name with its time. DIR is created when missing; existing plain files are\n"
    "overwritten, but a link in DIR is never written through (the file is refused).\n"
    "\n"
    "A package that installs a tree of files has its tree recreated in DIR instead: its folders\n"
    "(a link where a folder belongs is refused, never followed), its files with their times,\n"
    "each written under a temporary name and renamed into place only once its bytes matched\n"
    "their SHA-256, and its empty folders. The bytes are decoded as a stream: no file is held\n"
    "whole. A layout or a file that fails its checks is refused (exit code 1).\n"
    "\n"
    "Options:\n"
    "  --entries       write the workspace's entries even when the package holds a tree\n"
    "  --decode        also decode every entry into DIR/decoded/NAME (implies --entries)\n"
    "  --path PATTERN  only the tree's files whose path matches PATTERN or lies under a\n"
    "                  folder that does ('*' within a name, '**' across folders, '?' one\n"
    "                  character); repeatable\n"
    "  --json          print the files written as JSON\n"
    "  -q, --quiet     print only errors\n"
    "  -h, --help      this text\n"};

constexpr const wchar_t* kUnpackName = package_format::kUnpackedSetupName;
const wchar_t kDecodedFolder[] = L"decoded";

// Strips trailing slashes and backslashes but keeps a one-character path: "out//" becomes "out",
// while "/" stays "/". The result feeds PathJoin and every message.
std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 1 && (path.back() == L'/' || path.back() == L'\\')) path.pop_back();
  return path;
}

// Decodes one entry's record from the package into the file of its name in `folder`; 0 or a
// result code.
uint32_t DecodeEntry(SfxArchive& archive, const SfxEntry& entry, CFolder& folder) {
  // The whole record is decoded into memory at once, before anything is written.
  std::unique_ptr<uint8_t[]> decoded;
  uint32_t length = 0;
  const ResultCode result =
      ReadPackageRecordAt(archive.file, entry.offset, entry.length, decoded, length);
  if (result != kOk) return result;
  CUFile out;
  if (!folder.CreateChildFile(entry.name, out)) return folder.LastError();
  uint32_t count = 0;
  if (!out.Write(decoded.get(), length, &count) || count != length) {
    // A short write with no system error recorded is reported as kErrDiskFull. The partial file is
    // deleted so no truncated copy stays behind, and the entry's time is set only after a complete
    // write.
    const uint32_t error = out.LastError() ? out.LastError() : kErrDiskFull;
    out.Close();
    folder.DeleteChildFile(entry.name);
    return error;
  }
  out.SetTimes(entry.time);
  out.Close();
  return kOk;
}

// Invalid file, invalid name and bad record mean the package's content was refused, and give
// kExitRejected; every other result code counts as a write failure.
int ExtractFailure(const Console& console, const std::wstring& what, uint32_t result) {
  console.Error(what + L" failed: " + Utf8ToWide(DescribeResult(result)));
  return result == kErrInvalidFile || result == kErrInvalidName || result == kResultBadRecord
             ? kExitRejected
             : kExitWriteError;
}

// Recreates the tree of the opened package under `folder`.
int ExtractTree(SfxArchive& archive, const DsaKeySet& keys, const std::wstring& path,
                const std::wstring& folder, const ParsedOptions& parsed, const Console& console) {
  PackageTree tree;
  PackageError error;
  if (!ReadPackageTree(archive, keys, tree, error)) {
    // The error keeps its kind, so the exit code still follows it; only the path is put in front
    // of the detail.
    return ReportError(console, {error.kind, L"'" + path + L"': " + error.detail});
  }
  std::vector<bool> wanted;
  const bool selected = parsed.Has(L"path");
  // With --path, `wanted` gets one flag per file of the layout. When no flag is set, the command
  // stops with kExitBadInput before any folder is created.
  if (selected) {
    std::vector<std::string> patterns;
    for (const std::wstring& pattern : parsed.values.at(L"path")) {
      patterns.push_back(WideToUtf8(pattern));
    }
    wanted = SelectTreeFiles(tree.layout, patterns);
    if (std::find(wanted.begin(), wanted.end(), true) == wanted.end()) {
      console.Error(L"no file of the tree matches --path");
      return kExitBadInput;
    }
  }
  CFolder target;
  // MakeFolders creates DIR when it is missing, and Hold then keeps the folder so later writes go
  // relative to it. The message uses the held folder's error when Hold set one, and otherwise the
  // last system error.
  if (!MakeFolders(folder) || !target.Hold(folder.c_str())) {
    console.Error(L"folder '" + folder + L"' cannot be used: " +
                  (target.LastError() != 0 ? SystemErrorText(target.LastError())
                                           : LastSystemErrorText()));
    return kExitWriteError;
  }
  TreeExtractResult result;
  if (!ExtractPackageTree(archive, tree, target, selected ? &wanted : nullptr, result, error)) {
    return ReportError(console, error);
  }
  if (parsed.Has(L"json")) {
    JsonWriter writer;
    writer.BeginObject().String("folder", WideToUtf8(folder)).BeginArray("files");
    for (size_t i = 0; i < tree.layout.files.size(); ++i) {
      if (selected && !wanted[i]) continue;
      const tree_layout::File& file = tree.layout.files[i];
      writer.BeginObject()
          .String("path", file.path)
          .Number("size", static_cast<int64_t>(file.size))
          .Number("time", file.time)
          .EndObject();
    }
    writer.EndArray().BeginArray("folders");
    // Empty folders are listed only when no --path narrowed the selection, while the files list
    // holds only the selected files.
    if (!selected) {
      for (const std::string& emptyFolder : tree.layout.folders) {
        writer.String(nullptr, emptyFolder);
      }
    }
    writer.EndArray()
        .Number("files", static_cast<int64_t>(result.files))
        .Number("bytes", static_cast<int64_t>(result.bytes))
        .EndObject();
    if (!console.quiet) console.PrintResult(writer.Text());
  } else {
    console.Print("extracted " + std::to_string(result.files) + " files (" +
                  std::to_string(result.bytes) + " bytes) and " +
                  std::to_string(result.folders) + " empty folders into " + WideToUtf8(folder) +
                  "\n");
  }
  return kExitOk;
}

}  // namespace

int RunExtractCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  if (!ParseCommand(kExtract, arguments,
                    {{L"decode", 0, false}, {L"entries", 0, false}, {L"path", 0, true}}, console,
                    parsed, exitCode)) {
    return exitCode;
  }
  if (parsed.positional.size() != 2) {
    return UsageError(console, kExtract,
                      parsed.positional.size() < 2 ? L"needs FILE and DIR" : L"too many arguments");
  }
  const std::wstring path = parsed.positional[0];
  const std::wstring folder = WithoutTrailingSeparators(parsed.positional[1]);

  DsaKeySet keys, own;
  // An empty key file makes the package open only with the keys its own stub carries, as the
  // bootstrapper would. A stub with no keys is refused here.
  if (!PackageCheckKeys(console, path, L"", keys, own, exitCode)) return exitCode;
  SfxArchive archive;
  const ResultCode opened = archive.Open(path.c_str(), keys);
  if (opened != 0) {
    console.Error(L"'" + path + L"' does not open as a package: " +
                  Utf8ToWide(DescribeResult(opened)));
    return kExitRejected;
  }
  const bool decode = parsed.Has(L"decode");
  // The tree is extracted only when the package has a tree layout and neither --decode nor
  // --entries asks for the workspace's entries.
  if (!decode && !parsed.Has(L"entries") && HasTreeLayout(archive)) {
    return ExtractTree(archive, keys, path, folder, parsed, console);
  }
  // Reaching here with --path is a usage error. It is reported only after the package opened, so a
  // package that fails to open is reported as such first.
  if (parsed.Has(L"path")) {
    return UsageError(console, kExtract, L"--path selects files of a tree, and this package "
                                         L"holds none (or --entries was given)");
  }
  const std::wstring decodedFolder = PathJoin(folder, kDecodedFolder);
  // Everything is written relative to the held folders, never through a link planted in them.
  CFolder target;
  CFolder decodedTarget;
  if (!MakeFolders(folder) || !target.Hold(folder.c_str())) {
    console.Error(L"folder '" + folder + L"' cannot be used: " +
                  (target.LastError() != 0 ? SystemErrorText(target.LastError())
                                           : LastSystemErrorText()));
    return kExitWriteError;
  }
  // The decoded folder is created inside the held folder, and only with --decode.
  if (decode && !target.CreateChildFolder(kDecodedFolder, decodedTarget)) {
    console.Error(L"folder '" + decodedFolder + L"' cannot be used: " +
                  SystemErrorText(target.LastError()));
    return kExitWriteError;
  }

  const std::wstring unpackPath = PathJoin(folder, kUnpackName);
  // The setup program is written first; if that fails, no entry is extracted.
  ResultCode result = archive.ExtractMain(target, kUnpackName);
  if (result != 0) {
    return ExtractFailure(console, L"decoding the setup program", result);
  }
  {
    // The block confines the progress line and the observer's registration to ExtractAll, and both
    // end before the result is looked at.
    ProgressLine progress(console, "extracting");
    int64_t total = 0;
    int64_t done = 0;
    ProgressObserver observer;
    observer.onTotal = [&](int32_t value) {
      // Values pass through uint32_t, so a negative int32_t count reads as its unsigned value (-1
      // becomes 4294967295) rather than going negative.
      total = static_cast<uint32_t>(value);
      progress.Update(0, static_cast<uint64_t>(total));
    };
    observer.onAdvance = [&](int32_t delta) {
      // `done` accumulates the deltas and is shown against the latest total.
      done += static_cast<uint32_t>(delta);
      progress.Update(static_cast<uint64_t>(done), static_cast<uint64_t>(total));
    };
    ScopedProgressObserver scoped(observer);
    result = archive.ExtractAll(target);
  }
  if (result != 0) {
    return ExtractFailure(console, L"extracting the entries", result);
  }
  // Decoding starts only after all entries were extracted. The first entry that fails stops the
  // loop, and the copies decoded before it stay in place.
  if (decode) {
    for (const auto& entry : archive.entries) {
      const uint32_t decoded = DecodeEntry(archive, entry, decodedTarget);
      if (decoded != kOk) {
        return ExtractFailure(console, L"decoding entry '" + entry.name + L"'", decoded);
      }
    }
  }

  if (parsed.Has(L"json")) {
    JsonWriter writer;
    writer.BeginObject().String("folder", WideToUtf8(folder)).String("setup", WideToUtf8(unpackPath));
    writer.BeginArray("entries");
    // The paths in the JSON are built by joining DIR with each name, not read back from the files
    // written.
    for (const auto& entry : archive.entries) {
      writer.BeginObject()
          .String("name", WideToUtf8(entry.name))
          .String("path", WideToUtf8(PathJoin(folder, entry.name)))
          .Number("length", entry.length);
      if (decode) writer.String("decoded", WideToUtf8(PathJoin(decodedFolder, entry.name)));
      writer.EndObject();
    }
    writer.EndArray().EndObject();
    if (!console.quiet) console.PrintResult(writer.Text());
  } else {
    console.Print("extracted " + std::to_string(archive.entries.size()) + " entries and " +
                  WideToUtf8(kUnpackName) + " into " + WideToUtf8(folder) +
                  (decode ? " (decoded copies in " + WideToUtf8(decodedFolder) + ")" : "") + "\n");
  }
  return kExitOk;
}
