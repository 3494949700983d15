/*
 * Turns a tree's files into package entries and builds the layout that tells where each file's
 * bytes lie among those entries. PlanPayload walks the files in order and gives each one a form:
 * empty, whole, stored, solid or split into parts. Whole and part files become entries at once;
 * solid candidates and empty files are held back. Planner fills the shared PayloadPlan, and each
 * AddEntry appends a source and an entry together, so entry i stays source i. AddSolid must follow
 * the per-file entries and Finish must come last, which places the solid entries after the others
 * and puts empty files at the end of the file list.
 */
#include "tools/package/payload_plan.h"

#include <algorithm>
#include <set>

#include "tools/package/entry_name.h"
#include "tools/package/file_bytes.h"
#include "tools/package/store_rule.h"
#include "base/utf8.h"

namespace {

// Negative times become 0 and times beyond 32 bits become 0xFFFFFFFF: -5 gives 0, and 5000000000
// gives 4294967295.
uint32_t ClampTime(int64_t seconds) {
  return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(seconds, 0), 0xFFFFFFFF));
}

// Entry names as Windows compares them: letters of ISO 8859-1 in either case are one.
std::string FoldName(const std::string& latin1) {
  std::string folded = latin1;
  for (char& c : folded) {
    const auto byte = static_cast<uint8_t>(c);
    // Adding 32 maps an uppercase ASCII letter, or a Latin-1 capital from 0xC0 to 0xDE, to its
    // lowercase form; 0xD7 is left alone because in ISO 8859-1 it is the multiplication sign, not
    // a letter.
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) {
      c = static_cast<char>(byte + 32);
    }
  }
  return folded;
}

// The extension of the last path component, ASCII-lowercased, without its dot: "x/Readme.TXT"
// gives "txt", "a.tar.gz" gives "gz", and "a.b/c" gives "" because its dot comes before the last
// slash.
std::string ExtensionKey(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return extension;
}

class Planner {
 public:
  Planner(const TreeInputs& inputs, const PlanOptions& options, PayloadPlan& plan)
      : inputs_(inputs), options_(options), plan_(plan) {
    // The setup program's name is reserved before any file is seen, so no tree file can take it in
    // any letter case.
    used_.insert(FoldName(options.setupEntryName));
  }

  // One file as one entry of the given form, named after the file when it may be. False when
  // a custom setup program's file would take a name already taken (the setup program's).
  bool AddWhole(uint32_t index, InputForm form, PackageError& error) {
    const TreeFileInput& file = inputs_.files[index];
    PackageInput entry;
    entry.path = file.source;
    entry.form = form;
    entry.pieces = {{index, 0, file.size}};
    bool taken = false;
    std::wstring reason;
    // Only top-level files try to keep their own name; an empty name is replaced with a synthetic
    // one in AddEntry.
    entry.name = file.topLevel ? OwnName(file.path, taken, reason) : std::string();
    // A custom setup program looks for its files by name: one that cannot have it is refused.
    if (options_.customSetup && file.topLevel && !reason.empty()) {
      error = {PackageErrorKind::BadInput, L"entry name '" + Utf8ToWide(file.path) +
                                               L"' (from '" + file.source + L"') " + reason};
      return false;
    }
    if (taken && options_.customSetup) {
      error = {PackageErrorKind::BadInput,
               L"'" + file.source + L"' would be written into the workspace as '" +
                   Utf8ToWide(file.path) + L"', the setup program's name (Windows ignores letter case)"};
      return false;
    }
    // AddFile runs before AddEntry so that Count() is the source index this entry is about to
    // take.
    AddFile(index, Count(), 1, 0);
    AddEntry(std::move(entry), file.size);
    return true;
  }

  void AddParts(uint32_t index) {
    const TreeFileInput& file = inputs_.files[index];
    // Ceiling division: a 40 MiB file with 16 MiB parts gives 3 parts of 16, 16 and 8 MiB.
    // PlanPayload has already refused a partSize of 0.
    const uint64_t parts = (file.size + options_.partSize - 1) / options_.partSize;
    AddFile(index, Count(), static_cast<uint32_t>(parts), 0);
    for (uint64_t offset = 0; offset < file.size; offset += options_.partSize) {
      PackageInput entry;
      entry.path = file.source;
      entry.form = InputForm::Pieces;
      const uint64_t length = std::min(options_.partSize, file.size - offset);
      entry.pieces = {{index, offset, length}};
      AddEntry(std::move(entry), length);
    }
  }

  // Solid entries of the small files, alike files together, none passing the block size.
  void AddSolid(std::vector<uint32_t> indices) {
    // Files are grouped by extension and then by path; files without an extension sort first
    // because the empty key is the smallest.
    std::stable_sort(indices.begin(), indices.end(), [&](uint32_t a, uint32_t b) {
      const std::string& left = inputs_.files[a].path;
      const std::string& right = inputs_.files[b].path;
      const std::string leftKey = ExtensionKey(left), rightKey = ExtensionKey(right);
      return leftKey != rightKey ? leftKey < rightKey : left < right;
    });
    PackageInput block;
    uint64_t size = 0;
    for (uint32_t index : indices) {
      const TreeFileInput& file = inputs_.files[index];
      // The test is written as a subtraction so the sum cannot overflow. It cannot underflow
      // either, because every file and every open block stays within solidBlockSize. With 4 MiB
      // blocks, a block holding 3 MiB closes before a 1.5 MiB file. Because of the `size > 0`
      // test, the first file of a block is always taken.
      if (size > 0 && file.size > options_.solidBlockSize - size) {
        AddEntry(std::move(block), size);
        block = PackageInput();
        size = 0;
      }
      block.form = InputForm::Pieces;
      block.pieces.push_back({index, 0, file.size});
      // The file's offset is its place inside the block. Count() is the index the block will get,
      // since no other entry is added before it is flushed.
      AddFile(index, Count(), 1, size);
      size += file.size;
    }
    // Flushes the last, partly filled block; no entry is made when there were no solid files.
    if (size > 0) AddEntry(std::move(block), size);
  }

  void AddEmpty(uint32_t index) { empty_.push_back(index); }

  void Finish() {
    // Empty files point at no source (count 0); adding them after every entry puts them at the end
    // of the file list.
    for (uint32_t index : empty_) AddFile(index, 0, 0, 0);
    plan_.layout.folders = inputs_.emptyFolders;
  }

 private:
  uint32_t Count() const { return static_cast<uint32_t>(plan_.entries.size()); }

  // The file's own name when it is a valid entry name no other entry has taken; else empty,
  // with `taken` set when another entry has it or `reason` saying why it cannot be one.
  std::string OwnName(const std::string& path, bool& taken, std::wstring& reason) {
    std::string latin1;
    if (!CheckEntryName(Utf8ToWide(path), latin1, reason)) return std::string();
    // The insert fails when the folded name is already held, either by the setup program or by an
    // earlier top-level file.
    taken = !used_.insert(FoldName(latin1)).second;
    return taken ? std::string() : latin1;
  }

  void AddFile(uint32_t index, uint32_t firstSource, uint32_t sourceCount, uint64_t offset) {
    const TreeFileInput& input = inputs_.files[index];
    tree_layout::File file;
    file.path = input.path;
    file.size = input.size;
    file.time = ClampTime(input.modifiedSeconds);
    file.firstSource = firstSource;
    file.sourceCount = sourceCount;
    file.offset = offset;
    plan_.layout.files.push_back(file);
  }

  void AddEntry(PackageInput entry, uint64_t size) {
    tree_layout::Source source;
    // Only the Stored form maps to a Stored source; WholeFile and Pieces both start as Record.
    source.kind = entry.form == InputForm::Stored ? tree_layout::SourceKind::Stored
                                                  : tree_layout::SourceKind::Record;
    source.size = size;
    // Count() is read before the push, so the synthetic name carries this entry's own source
    // index.
    if (entry.name.empty()) entry.name = tree_layout::SyntheticName(Count());
    source.entryName = entry.name;
    plan_.layout.sources.push_back(source);
    plan_.entries.push_back(std::move(entry));
  }

  const TreeInputs& inputs_;
  const PlanOptions& options_;
  PayloadPlan& plan_;
  std::set<std::string> used_;
  std::vector<uint32_t> empty_;
};

}  // namespace

bool PlanPayload(const TreeInputs& inputs, const PlanOptions& options, PayloadPlan& plan,
                 PackageError& error) {
  // Clears any earlier contents; on a failure the plan is left holding whatever was added before
  // it.
  plan = PayloadPlan();
  if (options.partSize == 0) {
    error = {PackageErrorKind::BadInput, L"the part size must be at least 1 byte"};
    return false;
  }
  // Indices are uint32_t, so this limit keeps the loop counter below UINT32_MAX, where it could
  // wrap.
  if (inputs.files.size() >= UINT32_MAX) {
    error = {PackageErrorKind::BadInput, L"the tree holds more files than a layout can list"};
    return false;
  }
  const PathPatternSet stored(options.storePatterns);
  Planner planner(inputs, options, plan);
  std::vector<uint32_t> solid;
  for (uint32_t index = 0; index < inputs.files.size(); ++index) {
    const TreeFileInput& file = inputs.files[index];
    if (file.size > kMaxFileSize) {
      error = {PackageErrorKind::BadInput, L"'" + file.source +
                                               L"' is 2 GiB or larger, beyond what a package "
                                               L"can hold"};
      return false;
    }
    const bool storeNamed = stored.Matches(file.path);
    // Branches are tried in order. With the defaults, a 500 KiB .txt file goes solid, a 2 MiB file
    // (over the 1 MiB solid limit) becomes one Pieces entry, and a 20 MiB file is split into parts
    // of 16 and 4 MiB.
    if (file.size == 0) {
      planner.AddEmpty(index);
    } else if (options.customSetup && file.topLevel) {
      if (!planner.AddWhole(index, storeNamed || IsLibraryName(file.path) ? InputForm::Stored
                                                                          : InputForm::WholeFile,
                            error)) {
        return false;
      }
    } else if (storeNamed || HasPackedExtension(file.path)) {
      if (!planner.AddWhole(index, InputForm::Stored, error)) return false;
    } else if (options.solidBlockSize > 0 && file.size <= options.solidFileLimit &&
               file.size <= options.solidBlockSize) {
      solid.push_back(index);
    } else if (file.size > options.partSize) {
      planner.AddParts(index);
    } else if (!planner.AddWhole(index, InputForm::Pieces, error)) {
      return false;
    }
  }
  // Called after the loop so that solid entries follow every per-file entry.
  planner.AddSolid(std::move(solid));
  planner.Finish();
  return true;
}
