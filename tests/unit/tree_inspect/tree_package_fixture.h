// Packages that install a tree, built for the tests: the record sources and the layout are
// written as ordinary entries (the layout under its reserved name) and packed and signed with
// the published test keys by the package builder, so the package opens as any other.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/tree_layout.h"
#include "support/scratch_folder.h"

struct TreeFile {
  std::string path;
  std::vector<uint8_t> bytes;
  uint32_t time = 0;
};

// A layout and its sources' bytes, added to source by source in the order of their bytes.
class TreeLayoutBuilder {
 public:
  // One source holding `files` one after another (a single file: packed alone).
  void Solid(const std::vector<TreeFile>& files);
  // One file split into `count` sources of about equal size.
  void Parts(const TreeFile& file, size_t count);
  void Empty(const std::string& path, uint32_t time);
  void Folder(const std::string& path) { layout.folders.push_back(path); }

  tree_layout::Layout layout;
  std::vector<std::vector<uint8_t>> sources;  // by source index

 private:
  void AddFile(const TreeFile& file, uint32_t firstSource, uint32_t sourceCount, uint64_t offset);
};

// Builds `name` in `scratch` from a setup program, the builder's sources (entry names
// "~sfx.N" by source index, whatever the layout says) and its layout, encoded and then passed through `tamper` when given. Fails the
// test when the build fails. Returns the package's path.
std::wstring BuildTreePackage(const ScratchFolder& scratch, const std::string& name,
                              const TreeLayoutBuilder& tree,
                              const std::function<void(std::vector<uint8_t>&)>& tamper = {});

// Builds `name` in `scratch` with the package builder's own tree planning from `files`
// (written as inputs first) and `emptyFolders`, parts of 64 KiB, solid blocks of small files:
// random bytes and packed formats come out stored. Fails the test when the build fails.
std::wstring BuildPlannedTreePackage(const ScratchFolder& scratch, const std::string& name,
                                     const std::vector<TreeFile>& files,
                                     const std::vector<std::string>& emptyFolders);

// True when tree_layout::Decode takes back what Encode writes for the sample tree.
bool LayoutRoundTrips();

// A file name in the sample tree beyond ASCII and Latin-1.
constexpr char kUnicodePath[] = u8"docs/Ünïcödé 名前.txt";

// The tree used by most cases: nested folders, a Unicode name, a solid source of three files, a
// file packed alone, a file in three parts, an empty file and an empty folder.
TreeLayoutBuilder SampleTree();
