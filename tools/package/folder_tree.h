// One folder's tree, walked for a build: every file under it with its path relative to the
// folder, and the folders left empty. Symbolic links (on Windows every reparse point) are
// followed only when what they lead to, resolved, lies inside the folder walked.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/package/package_error.h"

struct FolderTreeFile {
  std::wstring source;  // the file to read: under the folder given, or a link's resolved target
  std::string path;     // relative to the folder walked, UTF-8, '/'-separated
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
};

struct FolderTree {
  std::vector<FolderTreeFile> files;     // sorted by path, byte by byte
  // The deepest folders with no file under them (their parents are implied), sorted; "" when
  // the folder walked holds no file at all.
  std::vector<std::string> emptyFolders;
};

// Decides whether an item is kept, from its relative path alone: an item not kept is not
// looked at, so a folder is not entered and a link not followed.
using FolderTreeFilter = std::function<bool(const std::string& path)>;

// Walks `folder`. Errors (each naming the path): ReadFailed for a folder that cannot be listed
// or a link that cannot be resolved; BadInput for a name that is not valid Unicode, a link
// leading outside `folder` or back to a folder it lies in, and anything that is neither a file
// nor a folder.
bool WalkFolderTree(const std::wstring& folder, const FolderTreeFilter& keep, FolderTree& tree,
                    PackageError& error);
