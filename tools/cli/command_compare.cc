// sfxpack compare: whether two packages are the same bytes, differ only inside their signature
// blocks (the same inputs signed with another key, which is how a package is reproduced without
// its private key), or differ elsewhere.
#include <algorithm>
#include <utility>

#include "tools/cli/command_common.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_writer.h"
#include "tools/package/file_bytes.h"
#include "tools/package/package_map.h"
#include "tools/package/package_tree.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"
#include "tools/package/tree_compare.h"

namespace {

const CommandInfo kCompare = {
    "compare",
    "Usage: sfxpack compare [--json] A B\n"
    "\n"
    "Compares two packages byte for byte and says whether they are identical, differ only in\n"
    "their signature blocks (the image's, each entry's, the directory's and the closing block),\n"
    "or differ elsewhere, and then where first and what lies there. The packages are not\n"
    "authenticated: 'sfxpack verify' checks a package's signatures.\n"
    "\n"
    "When they differ outside their signature blocks and either installs a tree of files, the\n"
    "trees are compared too, by path: files and empty folders added (+, only in B), removed\n"
    "(-, only in A) and changed (~, by SHA-256, size or time). For that a package must open with\n"
    "the keys its own stub carries, as its installer would; the exit code stays the bytes'.\n"
    "\n"
    "Exit codes: 0 identical; 7 only signature blocks differ; 8 other bytes differ; 1 a file\n"
    "is not a package; 3 a file cannot be read.\n"
    "\n"
    "Options:\n"
    "  --json        print JSON\n"
    "  -q, --quiet   print nothing; only the exit code\n"
    "  -h, --help    this text\n"};

// The three answers: the JSON value and the text line.
struct Verdict {
  const char* json;
  const char* text;
};
const Verdict kIdentical = {"identical", "identical"};
const Verdict kSignaturesOnly = {"signatures-only", "differ only in their signature blocks"};
const Verdict kDifferent = {"different", "differ outside their signature blocks"};

// Filled by Compare. `blocks` holds each differing signature block once. Offset and part are set
// only when `elsewhere` is true, and the scan stops at that first difference, so differing blocks
// after it are never recorded.
struct Comparison {
  std::vector<PackagePart> blocks;  // signature blocks that differ, in file order
  bool elsewhere = false;
  uint32_t offset = 0;              // the first difference outside them
  const PackagePart* part = nullptr;  // what lies there in A (null: nothing A's map names)
};

// Both maps must name the same kind of signature block at the same offset and length; otherwise
// the byte counts as a difference elsewhere. If A's block at 100 is 64 bytes and B's at 100 is 72,
// a differing byte at 120 makes the packages different, not signatures-only.
bool SameBlock(const PackagePart* a, const PackagePart* b) {
  return a && b && IsSignatureBlock(a->kind) && a->kind == b->kind && a->offset == b->offset &&
         a->length == b->length;
}

// Scans only the common length, byte by byte. Differences inside a signature block that both maps
// agree on are recorded and skipped; the first other difference ends the scan.
Comparison Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                   const std::vector<PackagePart>& partsA, const std::vector<PackagePart>& partsB) {
  Comparison result;
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    const uint32_t offset = static_cast<uint32_t>(i);
    const PackagePart* partA = PartAt(partsA, offset);
    if (SameBlock(partA, PartAt(partsB, offset))) {
      result.blocks.push_back(*partA);
      // Jumps to the block's last byte so that the loop's ++i resumes just past it. A block at 200
      // of 40 bytes that differs at 210 sets i to 239, and the scan resumes at 240.
      i = partA->offset + partA->length - 1;  // the rest of the block may differ too
      continue;
    }
    result.elsewhere = true;
    result.offset = offset;
    result.part = partA;
    return result;
  }
  // Reached only when the common prefix holds no difference outside signature blocks. A longer
  // file then differs at the end of the shorter one: with A at 1000 bytes and B at 1040, offset is
  // 1000 and the part is looked up in B's map, since A has no byte there.
  if (a.size() != b.size()) {
    result.elsewhere = true;
    result.offset = static_cast<uint32_t>(common);
    result.part = PartAt(a.size() > b.size() ? partsA : partsB, result.offset);
  }
  return result;
}

// The trees of two packages that differ, compared by path. Not `compared` when neither holds
// a tree (nothing is said then) or one cannot be read (`reason` says why).
struct TreeComparison {
  bool relevant = false;  // either package holds a tree
  bool compared = false;
  std::string reason;
  TreeDifferences differences;
};

// A package counts as holding a tree when any record entry of its map bears
// tree_layout::kEntryName.
bool MapsTree(const std::vector<PackagePart>& parts) {
  for (const PackagePart& part : parts) {
    if (part.kind == PartKind::Record && part.entry == tree_layout::kEntryName) return true;
  }
  return false;
}

// Each package is read on its own with the keys its own stub carries. Two cases end the comparison
// with `reason` set and `compared` false: a read that fails where a tree is present, and a missing
// tree that still left an error. A package that simply has no tree goes on with the tree the read
// left in trees[i]. The two reason texts differ only in the colon after the quoted path.
TreeComparison CompareTreesOf(const std::wstring& pathA, const std::wstring& pathB,
                              const std::vector<PackagePart>& partsA,
                              const std::vector<PackagePart>& partsB) {
  TreeComparison result;
  result.relevant = MapsTree(partsA) || MapsTree(partsB);
  if (!result.relevant) return result;
  PackageTree trees[2];
  const std::wstring* paths[2] = {&pathA, &pathB};
  for (int i = 0; i < 2; ++i) {
    bool present = false;
    PackageError error;
    if (!ReadPackageFileTree(*paths[i], present, trees[i], error) && present) {
      result.reason = WideToUtf8(L"'" + *paths[i] + L"' " + error.detail);
      return result;
    }
    if (!present && error.kind != PackageErrorKind::None) {
      result.reason = WideToUtf8(L"'" + *paths[i] + L"': " + error.detail);
      return result;
    }
  }
  result.compared = true;
  result.differences = CompareTrees(trees[0].layout, trees[1].layout);
  return result;
}

// Names the properties that differ, comma-separated in a fixed order. If sha256 and time differ
// the text is "sha256, time"; if none differ it is an empty string.
std::string ChangeText(const TreeFileChange& change) {
  std::string text;
  for (const auto& [differs, name] : {std::make_pair(change.sha256, "sha256"),
                                      std::make_pair(change.size, "size"),
                                      std::make_pair(change.time, "time")}) {
    if (differs) text += (text.empty() ? "" : ", ") + std::string(name);
  }
  return text;
}

// When the trees were not compared, the object carries only `compared` false and the reason.
// Otherwise it holds the added, removed and changed lists and the count of files alike.
void WriteTreeJson(const TreeComparison& t, JsonWriter& writer) {
  writer.BeginObject("tree").Bool("compared", t.compared);
  if (!t.compared) {
    writer.String("reason", t.reason).EndObject();
    return;
  }
  writer.BeginArray("added");
  for (const std::string& path : t.differences.added) writer.String(nullptr, path);
  writer.EndArray().BeginArray("removed");
  for (const std::string& path : t.differences.removed) writer.String(nullptr, path);
  writer.EndArray().BeginArray("changed");
  for (const TreeFileChange& change : t.differences.changed) {
    writer.BeginObject()
        .String("path", change.path)
        .Bool("sha256", change.sha256)
        .Bool("size", change.size)
        .Bool("time", change.time)
        .EndObject();
  }
  writer.EndArray().Number("same", static_cast<int64_t>(t.differences.same)).EndObject();
}

std::string TreeText(const TreeComparison& t) {
  if (!t.compared) return "tree: not compared: " + t.reason + "\n";
  const TreeDifferences& d = t.differences;
  std::string text = "tree: " + std::to_string(d.added.size()) + " added, " +
                     std::to_string(d.removed.size()) + " removed, " +
                     std::to_string(d.changed.size()) + " changed, " + std::to_string(d.same) +
                     " files alike\n";
  for (const std::string& path : d.added) text += "  + " + path + "\n";
  for (const std::string& path : d.removed) text += "  - " + path + "\n";
  for (const TreeFileChange& change : d.changed) {
    text += "  ~ " + change.path + " (" + ChangeText(change) + ")\n";
  }
  return text;
}

// The offset is counted from the start of the part, so a difference at 1050 in a part starting at
// 1000 reads "byte 50 of" the part's description.
std::string PlaceText(const Comparison& c) {
  if (!c.part) return "bytes outside every part of the package";
  return "byte " + std::to_string(c.offset - c.part->offset) + " of " + DescribePart(*c.part);
}

// JSON is written only when the console is not quiet, while the text form always goes through
// console.Print. For identical packages the caller passes an empty Comparison, so the JSON holds
// an empty block list and a null firstDifference.
void Report(const Console& console, const std::wstring& pathA, const std::wstring& pathB,
            size_t sizeA, size_t sizeB, const Verdict& verdict, const Comparison& c,
            const TreeComparison& tree, bool json) {
  if (json) {
    JsonWriter writer;
    writer.BeginObject()
        .String("fileA", WideToUtf8(pathA))
        .String("fileB", WideToUtf8(pathB))
        .Number("sizeA", static_cast<int64_t>(sizeA))
        .Number("sizeB", static_cast<int64_t>(sizeB))
        .String("result", verdict.json)
        .BeginArray("differingSignatureBlocks");
    for (const PackagePart& block : c.blocks) {
      writer.BeginObject()
          .Number("offset", block.offset)
          .Number("length", block.length)
          .String("part", DescribePart(block))
          .EndObject();
    }
    writer.EndArray();
    if (c.elsewhere) {
      writer.BeginObject("firstDifference").Number("offset", c.offset);
      if (c.part) {
        writer.String("part", DescribePart(*c.part)).Number("offsetInPart", c.offset - c.part->offset);
      } else {
        writer.Null("part").Null("offsetInPart");
      }
      writer.EndObject();
    } else {
      writer.Null("firstDifference");
    }
    // The tree object appears only when the bytes differ outside signature blocks and either
    // package maps a tree; in every other case `tree` is default and relevant is false.
    if (tree.relevant) WriteTreeJson(tree, writer);
    writer.EndObject();
    if (!console.quiet) console.PrintResult(writer.Text());
    return;
  }
  std::string text = verdict.text + std::string("\n");
  for (const PackagePart& block : c.blocks) {
    text += "  differs: " + DescribePart(block) + " (offset " + std::to_string(block.offset) +
            ", " + std::to_string(block.length) + " bytes)\n";
  }
  if (c.elsewhere) {
    text += "  first difference outside them: offset " + std::to_string(c.offset) + ", " +
            PlaceText(c) + "\n";
  }
  if (tree.relevant) text += TreeText(tree);
  console.Print(text);
}

}  // namespace

int RunCompareCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  if (!ParseCommand(kCompare, arguments, {}, console, parsed, exitCode)) return exitCode;
  if (parsed.positional.size() != 2) {
    return UsageError(console, kCompare, parsed.positional.size() < 2 ? L"needs two packages, A and B"
                                                                      : L"too many arguments");
  }
  const std::wstring& pathA = parsed.positional[0];
  const std::wstring& pathB = parsed.positional[1];
  std::vector<uint8_t> a, b;
  std::wstring reason;
  // Both files are checked and read before any comparison. CheckReadableFile comes first so that a
  // missing or unreadable path is reported with the system's reason.
  for (const auto& [path, bytes] : {std::make_pair(&pathA, &a), std::make_pair(&pathB, &b)}) {
    if (!CheckReadableFile(*path, reason)) {
      console.Error(L"'" + *path + L"' cannot be read: " + reason);
      return kExitReadError;
    }
    if (!ReadWholeFile(*path, *bytes, reason)) {
      console.Error(L"'" + *path + L"' " + reason);
      return kExitReadError;
    }
  }
  const bool json = parsed.Has(L"json");
  // Equal bytes are answered before mapping, so two identical files count as identical (exit
  // kExitOk) even when neither is a package.
  if (a == b) {
    Report(console, pathA, pathB, a.size(), b.size(), kIdentical, Comparison(), TreeComparison(),
           json);
    return kExitOk;
  }
  std::vector<PackagePart> partsA, partsB;
  // Only differing files must map as packages, and either one failing gives kExitRejected.
  if (!MapPackage(a, partsA, reason)) {
    console.Error(L"'" + pathA + L"' " + reason + L": not a package");
    return kExitRejected;
  }
  if (!MapPackage(b, partsB, reason)) {
    console.Error(L"'" + pathB + L"' " + reason + L": not a package");
    return kExitRejected;
  }
  const Comparison c = Compare(a, b, partsA, partsB);
  // Trees alike byte for byte need no comparison of their own.
  const TreeComparison tree =
      c.elsewhere ? CompareTreesOf(pathA, pathB, partsA, partsB) : TreeComparison();
  Report(console, pathA, pathB, a.size(), b.size(), c.elsewhere ? kDifferent : kSignaturesOnly, c,
         tree, json);
  // The exit code rests on the bytes alone; the tree comparison only adds to the report.
  return c.elsewhere ? kExitPackagesDiffer : kExitSignaturesDiffer;
}
