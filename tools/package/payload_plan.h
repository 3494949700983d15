// The plan of a build with a tree: which entries the tree's files become and the layout that
// says where each file's bytes lie (archive/tree_layout.h). The setup program is not part of it:
// it stays the package's first entry.
//
// - A file that a --store pattern names or whose extension is a packed format is one stored
//   entry, whatever its size (its plain bytes; the bootstrapper copies them as they are).
// - Files up to `solidFileLimit` bytes are packed together into solid entries of up to
//   `solidBlockSize` bytes each, ordered by extension and then by path (alike files sit
//   together, which helps LZMA); a file never spans two blocks.
// - A file above `partSize` bytes is split into parts of `partSize` bytes, one entry each.
// - Any other file is one entry.
// Each packed entry is written stored instead when packing would not shrink it by 2 %.
// With a custom setup program, top-level files stay one entry each under their own names, as
// setup programs of their own expect them in the workspace: packed as they are read, stored
// only when a --store pattern names them or they are DLLs (which the Windows loader must find
// plain beside the setup program).
//
// Names: a file that is one entry, lies at the top and whose name is a valid entry name other
// than the setup program's keeps it, so DLLs and .msi files sit in the workspace under their
// real names; every other entry is named tree_layout::SyntheticName(its source index). A custom
// setup program's top-level file whose name cannot be an entry name (entry_name.h) or is the
// setup program's is refused.
// Entries come in the order of the tree's files, the solid entries after the others; files of
// size 0 take no entry and end the layout's file list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/tree_layout.h"
#include "tools/package/package_builder.h"
#include "tools/package/package_error.h"
#include "tools/package/tree_inputs.h"

constexpr uint64_t kDefaultSolidBlockSize = 4u << 20;
constexpr uint64_t kDefaultSolidFileLimit = 1u << 20;
constexpr uint64_t kDefaultPartSize = 16u << 20;

struct PlanOptions {
  bool customSetup = false;
  std::string setupEntryName;  // 8-bit; no other entry may take it, in any letter case
  std::vector<std::string> storePatterns;  // UTF-8 (store_rule.h)
  uint64_t solidBlockSize = kDefaultSolidBlockSize;  // 0: no solid entries
  uint64_t solidFileLimit = kDefaultSolidFileLimit;
  uint64_t partSize = kDefaultPartSize;  // at least 1
};

struct PayloadPlan {
  // The entries after the setup program: entry i is the layout's source i.
  std::vector<PackageInput> entries;
  // Sources named, sized and kinded (Stored for the entries stored by rule, Record for the
  // rest until the build decides); files placed, their time the file's modification time
  // clamped to 32 bits, their SHA-256 zero until the build reads them; the empty folders.
  tree_layout::Layout layout;
};

// BadInput when a file is 2 GiB or larger, or a custom setup program's top-level file cannot
// have its own name.
bool PlanPayload(const TreeInputs& inputs, const PlanOptions& options, PayloadPlan& plan,
                 PackageError& error);
