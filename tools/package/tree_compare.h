// Two packages' trees compared by path (sfxpack compare): the files and empty folders only one
// of them holds, and the files both hold with other bytes or another time.
#pragma once
#include <string>
#include <vector>

#include "archive/tree_layout.h"

struct TreeFileChange {
  std::string path;
  bool size = false;    // the sizes differ
  bool sha256 = false;  // the bytes differ (a size change always changes them too)
  bool time = false;
};

struct TreeDifferences {
  // Sorted by path; a folder's path ends with '/'.
  std::vector<std::string> added;    // in B only
  std::vector<std::string> removed;  // in A only
  std::vector<TreeFileChange> changed;
  size_t same = 0;  // files alike in both

  bool Empty() const { return added.empty() && removed.empty() && changed.empty(); }
};

TreeDifferences CompareTrees(const tree_layout::Layout& a, const tree_layout::Layout& b);
