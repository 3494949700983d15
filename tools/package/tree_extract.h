// Writing a package's tree into a folder, and checking its files without writing them: both
// read every source once, in order, through ReadTreeFiles, so memory stays bounded whatever the
// files' sizes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "io/folder.h"
#include "tools/package/package_error.h"
#include "tools/package/package_tree.h"

struct TreeExtractResult {
  uint64_t files = 0;  // files written
  uint64_t bytes = 0;
  uint64_t folders = 0;  // the layout's empty folders created
};

// Recreates the tree under the held folder `target`: its folders (created or taken, never
// through a link: a link where a folder belongs is refused), each file written under a
// temporary name, given its time and renamed to its own name (replacing a file there) only
// after its bytes matched the layout's size and SHA-256, and the layout's empty folders.
// `wanted`, by file index, selects the files (null: all); the empty folders are created only
// when all files are. Errors name the file: Rejected when a source does not decode or a file's
// bytes do not match (nothing is left under a temporary name); WriteFailed for a folder or file
// that cannot be created or written (a link in the way, a full disk); Internal without memory.
// The files before a failure stay.
bool ExtractPackageTree(SfxArchive& archive, const PackageTree& tree, CFolder& target,
                        const std::vector<bool>* wanted, TreeExtractResult& result,
                        PackageError& error);

// Reads every file of the tree and checks its bytes against the layout's size and SHA-256,
// writing nothing. Rejected naming the first file that fails, Internal without memory.
bool CheckPackageTreeFiles(SfxArchive& archive, const PackageTree& tree, PackageError& error);
