/*
 * Lists a folder's tree for a build. TreeWalker resolves the root, then walks each folder's items
 * in name order. It records regular files under their UTF-8, '/'-joined relative paths and records
 * folders with nothing kept under them. It follows links only to targets inside the resolved root.
 * chain_ holds the resolved folders from the root to the current one, so a link back into any of
 * them is refused as a loop. The first fault ends the walk with a PackageError. On success, files
 * are sorted by path and empty folders by name.
 */
#include "tools/package/folder_tree.h"

#include <algorithm>

#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

class TreeWalker {
 public:
  TreeWalker(const std::wstring& root, const FolderTreeFilter& keep, FolderTree& tree,
             PackageError& error)
      : root_(root), keep_(keep), tree_(tree), error_(error) {}

  bool Start() {
    std::wstring reason;
    PathFacts facts;
    // rootResolved_ is the root with its links resolved. Every link target is compared with it, so
    // a root reached through a link still counts its own targets as inside.
    if (!ResolvePath(root_, rootResolved_, facts, reason)) {
      return Fail(PackageErrorKind::ReadFailed, L"folder '" + root_ + L"' cannot be read: " + reason);
    }
    bool holdsAny = false;
    if (!Walk(root_, rootResolved_, "", holdsAny)) return false;
    // A root with nothing kept under it is listed as the empty folder "".
    if (!holdsAny) tree_.emptyFolders.push_back("");
    std::sort(tree_.files.begin(), tree_.files.end(),
              [](const FolderTreeFile& a, const FolderTreeFile& b) { return a.path < b.path; });
    std::sort(tree_.emptyFolders.begin(), tree_.emptyFolders.end());
    return true;
  }

 private:
  bool Fail(PackageErrorKind kind, const std::wstring& detail) {
    error_ = {kind, detail};
    return false;
  }

  // Walks `folder` (whose links are all resolved in `resolved`), found at `path`; `holdsAny`
  // tells whether a file or an empty folder under it is kept.
  bool Walk(const std::wstring& folder, const std::wstring& resolved, const std::string& path,
            bool& holdsAny) {
    // Pushed before listing and popped after the last item. A failure ends the whole walk, so the
    // chain is not used again after one.
    chain_.push_back(resolved);
    std::vector<FolderItem> items;
    std::wstring reason;
    if (!ListFolder(folder, items, reason)) {
      return Fail(PackageErrorKind::ReadFailed, L"folder '" + folder + L"' cannot be read: " + reason);
    }
    // In name order, so that of several faults the same one is named on every run.
    std::sort(items.begin(), items.end(),
              [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    holdsAny = false;
    for (const FolderItem& item : items) {
      const std::wstring source = PathJoin(folder, item.name);
      std::string name;
      // Both a name the listing could not give as text and one that does not convert exactly to
      // UTF-8 stop the walk, so every path recorded is exact UTF-8.
      if (!item.nameIsText || !WideToUtf8Exact(item.name, name)) {
        return Fail(PackageErrorKind::BadInput,
                    L"'" + source + L"' has a name that is not valid Unicode text");
      }
      // Path "a/b" and name "c" give "a/b/c". At the root, path is "", so the item's path is just
      // "c".
      const std::string itemPath = path.empty() ? name : path + "/" + name;
      // The filter runs before the item's kind is looked at, so a dropped folder is never listed
      // and a dropped link never resolved.
      if (!keep_(itemPath)) continue;
      if (item.kind == FolderItemKind::Link) {
        if (!FollowLink(source, itemPath, holdsAny)) return false;
        continue;
      }
      if (item.kind == FolderItemKind::Other) {
        return Fail(PackageErrorKind::BadInput, L"'" + source + L"' is neither a file nor a folder");
      }
      if (item.kind == FolderItemKind::Folder) {
        // A real subfolder's resolved path is its parent's resolved path plus its name. Only links
        // need ResolvePath.
        if (!EnterFolder(source, PathJoin(resolved, item.name), itemPath, holdsAny)) return false;
      } else {
        tree_.files.push_back({source, itemPath, item.size, item.modifiedSeconds});
        holdsAny = true;
      }
    }
    chain_.pop_back();
    return true;
  }

  bool EnterFolder(const std::wstring& source, const std::wstring& resolved,
                   const std::string& path, bool& parentHoldsAny) {
    bool holdsAny = false;
    if (!Walk(source, resolved, path, holdsAny)) return false;
    // A folder with nothing kept under it is listed itself, and its parent then counts as holding
    // something. So for a/b, both empty, "a/b" is listed but "a" is not.
    if (!holdsAny) tree_.emptyFolders.push_back(path);
    parentHoldsAny = true;  // a file, or this folder or one under it listed as empty
    return true;
  }

  bool FollowLink(const std::wstring& link, const std::string& path, bool& parentHoldsAny) {
    std::wstring target, reason;
    PathFacts facts;
    if (!ResolvePath(link, target, facts, reason)) {
      return Fail(PackageErrorKind::ReadFailed, L"link '" + link + L"' cannot be followed: " + reason);
    }
    if (!PathIsWithin(target, rootResolved_)) {
      return Fail(PackageErrorKind::BadInput, L"link '" + link + L"' leads to '" + target +
                                                  L"', outside the folder '" + root_ + L"'");
    }
    if (!facts.isDirectory && !facts.isRegularFile) {
      return Fail(PackageErrorKind::BadInput, L"link '" + link + L"' leads to '" + target +
                                                  L"', which is neither a file nor a folder");
    }
    if (facts.isRegularFile) {
      // The target becomes the source to read, while the path stays the link's own. The file is
      // read from its target but appears under the link's name.
      tree_.files.push_back({target, path, facts.size, facts.modifiedSeconds});
      parentHoldsAny = true;
      return true;
    }
    // A folder that holds one already being walked would be walked again from inside itself.
    for (const std::wstring& walking : chain_) {
      // PathIsWithin(walking, target) is true when the target is a folder on the chain or one
      // above it. Walking root/a, a link to root fails; a link to a sibling root/b does not.
      if (PathIsWithin(walking, target)) {
        return Fail(PackageErrorKind::BadInput, L"link '" + link + L"' leads to '" + target +
                                                    L"', a folder the walk is already inside (a loop)");
      }
    }
    // The target serves as both the folder and its resolved form, since ResolvePath has already
    // resolved its links.
    return EnterFolder(target, target, path, parentHoldsAny);
  }

  const std::wstring root_;
  std::wstring rootResolved_;
  const FolderTreeFilter& keep_;
  FolderTree& tree_;
  PackageError& error_;
  std::vector<std::wstring> chain_;  // resolved folders from the root to the one being walked
};

}  // namespace

bool WalkFolderTree(const std::wstring& folder, const FolderTreeFilter& keep, FolderTree& tree,
                    PackageError& error) {
  // Reset first, so files from an earlier call never mix with this walk's.
  tree = FolderTree();
  return TreeWalker(folder, keep, tree, error).Start();
}
