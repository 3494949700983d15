/*
 * Compares two tree layouts by path. PathsOf puts each tree's files and empty folders into one
 * sorted map. Paths found only in A become `removed`, and paths found only in B become `added`.
 * Files held by both are checked for size, SHA-256 and time: each differing file goes to
 * `changed`, and each alike file adds one to `same`.
 */
#include "tools/package/tree_compare.h"

#include <cstring>
#include <map>

namespace {

// Every path of a tree, files and empty folders ("name/"), with the file (null for a folder).
std::map<std::string, const tree_layout::File*> PathsOf(const tree_layout::Layout& layout) {
  std::map<std::string, const tree_layout::File*> paths;
  for (const tree_layout::File& file : layout.files) paths[file.path] = &file;
  // The trailing '/' gives a folder a key of its own, so a folder named "x" and a file named "x"
  // are not matched as one path.
  for (const std::string& folder : layout.folders) paths[folder + "/"] = nullptr;
  return paths;
}

}  // namespace

TreeDifferences CompareTrees(const tree_layout::Layout& a, const tree_layout::Layout& b) {
  TreeDifferences differences;
  const auto pathsA = PathsOf(a);
  const auto pathsB = PathsOf(b);
  for (const auto& [path, fileA] : pathsA) {
    const auto found = pathsB.find(path);
    if (found == pathsB.end()) {
      differences.removed.push_back(path);
      continue;
    }
    const tree_layout::File* fileB = found->second;
    // A null entry is a folder, and folders carry nothing to compare, so they count neither as
    // changed nor as same.
    if (!fileA || !fileB) continue;  // the same empty folder
    TreeFileChange change{path};
    change.size = fileA->size != fileB->size;
    change.sha256 = std::memcmp(fileA->sha256, fileB->sha256, tree_layout::kSha256Size) != 0;
    change.time = fileA->time != fileB->time;
    if (change.size || change.sha256 || change.time) {
      differences.changed.push_back(change);
    } else {
      ++differences.same;
    }
  }
  // The map iterates in key order, so `added` comes out sorted, as `removed` and `changed` already
  // are.
  for (const auto& entry : pathsB) {
    if (pathsA.count(entry.first) == 0) differences.added.push_back(entry.first);
  }
  return differences;
}
