// A package's tree read back from the package file: the layout entry (archive/tree_layout.h)
// found in the directory of an opened package, its key-0 block checked with the keys the
// package was opened with, decoded and checked; and where each of its sources lies in the file.
// What sfxpack list, extract, verify and compare show of a package that installs a tree.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/sfx_archive.h"
#include "archive/tree_layout.h"
#include "archive/tree_reader.h"
#include "auth/dsa_keys.h"
#include "tools/package/package_error.h"

// An entry's bytes in the package file: a record and its block, or a stored source's plain bytes.
struct TreeRegion {
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct PackageTree {
  tree_layout::Layout layout;
  std::vector<TreeRegion> sources;  // by source index
  TreeRegion layoutEntry;
};

// True when the directory of `archive` lists the layout entry.
bool HasTreeLayout(const SfxArchive& archive);

// Reads the tree of `archive`, which Open has authenticated with `keys`. Rejected, naming the
// fault, when the layout entry's block does not verify with the record key, its record does
// not decode, the layout fails its checks, or a source is no entry of the package (when the
// directory lists a name twice, the later entry counts, as in the workspace); Internal when
// memory runs short. The directory must list the layout entry (HasTreeLayout).
bool ReadPackageTree(SfxArchive& archive, const DsaKeySet& keys, PackageTree& tree,
                     PackageError& error);

// The tree of the package file at `path`, opened with the keys its own stub carries: false
// with `present` false when it holds none; otherwise ReadPackageTree's result. ReadFailed when
// the file cannot be read; Rejected when it carries no keys or does not open.
bool ReadPackageFileTree(const std::wstring& path, bool& present, PackageTree& tree,
                         PackageError& error);

// How a file's bytes are kept, for the listing.
enum class TreeStorage {
  Empty,   // no bytes, no source
  Packed,  // one record of its own
  Solid,   // a slice of a record that holds other files too
  Stored,  // plain bytes the bootstrapper copies as they are
  Parts,   // several sources, one after another
};
TreeStorage StorageOf(const tree_layout::Layout& layout, const tree_layout::File& file);
const char* StorageName(TreeStorage storage);  // "empty", "packed", "solid", "stored", "parts"

// The package bytes of a file's sources (records with their blocks, or stored bytes): what the
// file costs in the package unless it shares a solid record (0 for an empty file).
uint64_t SourceBytesOf(const PackageTree& tree, const tree_layout::File& file);

struct TreeSummary {
  uint64_t files = 0;
  uint64_t bytes = 0;        // the files' sizes
  uint64_t packedBytes = 0;  // every source's region, each counted once, and the layout entry
};
TreeSummary SummarizeTree(const PackageTree& tree);

// Opens the sources of a tree in the package file that `archive` holds open, for
// ReadTreeFiles: each source as its region of that file, read through the archive's own open
// file (nothing is opened again by name). The archive must stay open while it is used.
class PackageTreeSources final : public TreeSourceOpener {
 public:
  PackageTreeSources(SfxArchive& archive, const PackageTree& tree)
      : archive_(archive), tree_(tree) {}
  ResultCode Open(uint32_t index, const tree_layout::Source& source,
                  std::unique_ptr<CGenFile>& file, uint32_t& offset, uint32_t& length) override;

 private:
  SfxArchive& archive_;
  const PackageTree& tree_;
};

// The lower-case hex form of a SHA-256.
std::string Sha256Hex(const uint8_t (&digest)[tree_layout::kSha256Size]);
