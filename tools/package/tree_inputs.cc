#include "tools/package/tree_inputs.h"

#include <optional>
#include <unordered_map>

#include "archive/tree_layout.h"
#include "archive/tree_path.h"
#include "tools/package/entry_list.h"
#include "tools/package/folder_tree.h"
#include "tools/package/path_pattern.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

std::wstring Shown(const std::string& utf8) { return Utf8ToWide(utf8); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  return folder + "/" + name;
}

// Where an argument's files go: at the top (not given), as `path` itself, or inside `path`.
struct Destination {
  bool given = false;
  // Set when DEST ended with a separator; only a single file's placement depends on it.
  bool intoFolder = false;
  std::string path;  // '/'-separated, trailing separators removed; checked with the files
};

// The position of a component that is exactly "**", or npos.
size_t FindAnyDepth(const std::wstring& text) {
  for (size_t at = text.find(L"**"); at != std::wstring::npos; at = text.find(L"**", at + 1)) {
    const bool starts = at == 0 || IsPathSeparator(text[at - 1]);
    const bool ends = at + 2 == text.size() || IsPathSeparator(text[at + 2]);
    if (starts && ends) return at;
  }
  return std::wstring::npos;
}

// A pattern over destination paths: '\' read as '/', letters folded.
std::wstring DestinationPattern(const std::wstring& text) {
  std::wstring pattern = text;
  for (wchar_t& c : pattern) {
    if (c == L'\\') c = L'/';
  }
  // Folded here so it can be matched against FoldNameCase of each file's path.
  return FoldNameCase(pattern);
}

class TreeExpander {
 public:
  TreeExpander(const TreeInputRequest& request, TreeInputs& inputs, PackageError& error)
      : request_(request), inputs_(inputs), error_(error) {}

  bool Run() {
    // Reset, so that on failure `inputs` holds only what this run expanded.
    inputs_ = TreeInputs();
    if (!ReadExcludes()) return false;
    // The walk adds the name of the list an argument came from to the error it is given.
    PackageError listed;
    const bool expanded = ForEachListedArgument(
        request_.arguments, request_.baseFolder, request_.readStandardInput,
        [this](const std::wstring& text, const std::wstring& folder, PackageError& error) {
          if (Expand(text, folder)) return true;
          error = error_;
          return false;
        },
        listed);
    if (!expanded) {
      error_ = listed;
      return false;
    }
    // Left until every argument is expanded, so that clashes between arguments are seen.
    return CheckDestinations();
  }

 private:
  // A destination taken: the file or empty folder (`item`: files first, then empty folders)
  // whose path is, or starts with, it (`length` bytes of that path).
  struct Claim {
    size_t item;
    size_t length;
    bool isFolder;
  };

  bool Fail(PackageErrorKind kind, const std::wstring& detail) {
    error_ = {kind, detail};
    return false;
  }

  bool ReadExcludes() {
    for (const std::wstring& text : request_.excludes) {
      // Add refuses the pattern, and the refusal is reported as an empty pattern.
      if (!excludes_.Add(text)) {
        return Fail(PackageErrorKind::BadRequest, L"exclusion pattern '" + text + L"' is empty");
      }
    }
    return true;
  }

  bool Excluded(const std::string& path) const { return excludes_.Matches(path); }

  bool Expand(const std::wstring& text, const std::wstring& folder) {
    std::wstring sourceText = text;
    Destination destination;
    const size_t equals = text.rfind(L'=');
    PathFacts facts;
    // The last '=' splits the argument only when the whole text is not an existing path, so a file
    // really named "a=b.txt" is still read as a file.
    if (equals != std::wstring::npos && !ExaminePath(ResolveFrom(folder, text), facts)) {
      sourceText = text.substr(0, equals);
      if (sourceText.empty()) {
        return Fail(PackageErrorKind::BadInput,
                    L"'" + text + L"' names no file or folder before '='");
      }
      if (!ReadDestination(text, text.substr(equals + 1), destination)) return false;
    }
    // Searched in the source part only, so a "**" in DEST does not select this form.
    const size_t anyDepth = FindAnyDepth(sourceText);
    if (anyDepth != std::wstring::npos) {
      return ExpandAnyDepth(text, sourceText, anyDepth, folder, destination);
    }
    const std::wstring source = ResolveFrom(folder, sourceText);
    // Only the last component is tested for wildcards, and only after the "**" form has been ruled
    // out.
    if (PathBaseName(sourceText).find_first_of(L"*?") != std::wstring::npos) {
      return ExpandPattern(source, destination);
    }
    // The path is examined again as resolved from the source part, because the check at 461 looked
    // at the whole argument.
    if (!ExaminePath(source, facts)) {
      return Fail(PackageErrorKind::ReadFailed,
                  L"'" + source + L"' cannot be read: " + LastSystemErrorText());
    }
    std::string name;
    if (!WideToUtf8Exact(PathBaseName(source), name)) {
      return Fail(PackageErrorKind::BadInput,
                  L"'" + source + L"' has a name that is not valid Unicode text");
    }
    if (facts.isDirectory) {
      // A folder's tree goes inside DEST whether or not DEST ends with a separator; without DEST
      // it goes under the folder's own name.
      return ExpandFolder(source, destination.given ? destination.path : name, nullptr, text);
    }
    if (!facts.isRegularFile) {
      return Fail(PackageErrorKind::BadInput, L"'" + source + L"' is neither a file nor a folder");
    }
    // For "a.txt": "a.txt=docs/" gives "docs/a.txt", "a.txt=docs/b.txt" gives "docs/b.txt", and no
    // DEST gives "a.txt".
    const std::string path = !destination.given       ? name
                             : destination.intoFolder ? JoinPath(destination.path, name)
                                                      : destination.path;
    AddFile(source, path, facts);
    return true;
  }

  bool ReadDestination(const std::wstring& argument, const std::wstring& text,
                       Destination& destination) {
    std::wstring path = text;
    for (wchar_t& c : path) {
      if (c == L'\\') c = L'/';
    }
    destination.given = true;
    // Read before the separators are stripped. For example, "bin\" becomes "bin/", so `intoFolder`
    // is true and the path is "bin".
    destination.intoFolder = !path.empty() && path.back() == L'/';
    while (!path.empty() && path.back() == L'/') path.pop_back();
    // A DEST made only of separators ends up empty here. Every other rule for the path waits for
    // CheckDestination.
    if (path.empty()) {
      return Fail(PackageErrorKind::BadInput, L"destination '" + text + L"' in '" + argument +
                                                  L"' is empty: name a folder to install into");
    }
    if (!WideToUtf8Exact(path, destination.path)) {
      return Fail(PackageErrorKind::BadInput,
                  L"destination '" + text + L"' in '" + argument + L"' is not valid Unicode text");
    }
    return true;
  }

  // FOLDER/** and FOLDER/**/PATTERN.
  bool ExpandAnyDepth(const std::wstring& argument, const std::wstring& sourceText, size_t at,
                      const std::wstring& folder, const Destination& destination) {
    std::wstring root = sourceText.substr(0, at);
    // "dist/**" names the folder "dist": the separator before "**" is not part of its path.
    while (root.size() > 1 && IsPathSeparator(root.back()) && root[root.size() - 2] != L':') {
      root.pop_back();
    }
    // A bare "**" walks the argument's base folder, or "." when there is none.
    root = root.empty() ? (folder.empty() ? L"." : folder) : ResolveFrom(folder, root);
    PathFacts facts;
    if (!ExaminePath(root, facts) || !facts.isDirectory) {
      return Fail(PackageErrorKind::ReadFailed,
                  L"'" + root + L"' in '" + argument + L"' is not a folder that can be read");
    }
    std::optional<PathPattern> filter;
    if (at + 2 < sourceText.size()) {
      filter.emplace(L"**/" + DestinationPattern(sourceText.substr(at + 3)));
    }
    // Without DEST the prefix is empty, so the walked files land at the top.
    return ExpandFolder(root, destination.given ? destination.path : std::string(),
                        filter ? &*filter : nullptr, argument);
  }

  bool ExpandFolder(const std::wstring& folder, const std::string& prefix,
                    const PathPattern* filter, const std::wstring& argument) {
    // A folder whose destination is excluded adds nothing and is not an error.
    if (Excluded(prefix)) return true;
    FolderTree tree;
    const FolderTreeFilter keep = [this, &prefix](const std::string& path) {
      // The walker gives paths relative to the walked folder; joining the prefix lets the
      // exclusions match destination paths.
      return !Excluded(JoinPath(prefix, path));
    };
    if (!WalkFolderTree(folder, keep, tree, error_)) return false;
    size_t added = 0;
    for (const FolderTreeFile& file : tree.files) {
      // The filter is matched against the folded path below the walked folder.
      if (filter && !filter->Matches(FoldNameCase(Utf8ToWide(file.path)))) continue;
      inputs_.files.push_back(
          {file.source, JoinPath(prefix, file.path), file.size, file.modifiedSeconds, false});
      ++added;
    }
    // A pattern picks files: the folders it leaves empty are not created.
    if (!filter) {
      for (const std::string& empty : tree.emptyFolders) {
        const std::string path = JoinPath(prefix, empty);
        if (path.empty()) continue;
        inputs_.emptyFolders.push_back(path);
        // Kept at the same index as `inputs_.emptyFolders`, only to name a source in errors.
        folderSources_.push_back(empty.empty() ? folder : PathJoin(folder, Utf8ToWide(empty)));
        ++added;
      }
    }
    if (added == 0 && (filter || prefix.empty())) {
      return Fail(PackageErrorKind::ReadFailed, L"'" + argument + L"' matches no file");
    }
    return true;
  }

  // A path whose last component holds * or ?: the regular files it matches, at the top.
  bool ExpandPattern(const std::wstring& pattern, const Destination& destination) {
    std::vector<std::wstring> matches;
    if (!ExpandFilePattern(pattern, matches)) {
      return Fail(PackageErrorKind::ReadFailed,
                  L"pattern '" + pattern + L"' cannot be read: " + LastSystemErrorText());
    }
    if (matches.empty()) {
      return Fail(PackageErrorKind::ReadFailed, L"pattern '" + pattern + L"' matches no file");
    }
    for (const std::wstring& match : matches) {
      PathFacts facts;
      std::string name;
      if (!ExaminePath(match, facts)) {
        return Fail(PackageErrorKind::ReadFailed,
                    L"'" + match + L"' cannot be read: " + LastSystemErrorText());
      }
      if (!WideToUtf8Exact(PathBaseName(match), name)) {
        return Fail(PackageErrorKind::BadInput,
                    L"'" + match + L"' has a name that is not valid Unicode text");
      }
      // A pattern's files always go inside DEST, whether or not it ends with a separator.
      AddFile(match, destination.given ? JoinPath(destination.path, name) : name, facts);
    }
    return true;
  }

  void AddFile(const std::wstring& source, const std::string& path, const PathFacts& facts) {
    if (Excluded(path)) return;
    // Files from ExpandFolder never pass through here, so their `topLevel` stays false even when a
    // walked file lands at the top.
    const bool topLevel = path.find('/') == std::string::npos;
    inputs_.files.push_back({source, path, facts.size, facts.modifiedSeconds, topLevel});
  }

  bool CheckDestinations() {
    const size_t items = inputs_.files.size() + inputs_.emptyFolders.size();
    claims_.reserve(items * 2);
    // Item numbers count files first, then empty folders, matching ItemPath and ItemSource.
    for (size_t item = 0; item < items; ++item) {
      if (!CheckDestination(item)) return false;
    }
    return true;
  }

  const std::string& ItemPath(size_t item) const {
    return item < inputs_.files.size() ? inputs_.files[item].path
                                       : inputs_.emptyFolders[item - inputs_.files.size()];
  }

  const std::wstring& ItemSource(size_t item) const {
    return item < inputs_.files.size() ? inputs_.files[item].source
                                       : folderSources_[item - inputs_.files.size()];
  }

  bool CheckDestination(size_t item) {
    const std::string& path = ItemPath(item);
    const std::wstring named =
        L"destination '" + Shown(path) + L"' (from '" + ItemSource(item) + L"') ";
    std::string reason;
    if (!tree_path::CheckPath(path, reason)) {
      return Fail(PackageErrorKind::BadInput, named + Utf8ToWide(reason));
    }
    // Folded once: a folder's key is then a prefix of its file's key ('/' folds to itself).
    const std::wstring folded = FoldNameCase(Utf8ToWide(path));
    // Compared only at the start of the folded path, so only a top-level name is refused, in any
    // letter case.
    const std::wstring reserved = FoldNameCase(Utf8ToWide(tree_layout::kSyntheticPrefix));
    if (folded.compare(0, reserved.size(), reserved) == 0) {
      return Fail(PackageErrorKind::BadInput,
                  named + L"starts with '" + Utf8ToWide(tree_layout::kSyntheticPrefix) +
                      L"', which is reserved for the names sfxpack makes");
    }
    // Each folder on the way, by its separator in the folded key and in the path.
    for (size_t at = folded.find(L'/'), slash = path.find('/'); at != std::wstring::npos;
         at = folded.find(L'/', at + 1), slash = path.find('/', slash + 1)) {
      if (!Stake(folded.substr(0, at), {item, slash, true})) return false;
    }
    // The whole path is staked last: as a file for a file item, as a folder for an empty-folder
    // item.
    return Stake(folded, {item, path.size(), item >= inputs_.files.size()});
  }

  // Records a destination; refuses one that another destination already holds in another
  // letter case or as a file where a folder is needed (or the other way round).
  bool Stake(const std::wstring& key, const Claim& claim) {
    const auto found = claims_.find(key);
    if (found == claims_.end()) {
      claims_.emplace(key, claim);
      return true;
    }
    const Claim held = found->second;
    const std::string heldPath = ItemPath(held.item).substr(0, held.length);
    const std::string claimPath = ItemPath(claim.item).substr(0, claim.length);
    const std::wstring first =
        L"'" + Shown(heldPath) + L"' (from '" + ItemSource(held.item) + L"')";
    const std::wstring second =
        L"'" + Shown(claimPath) + L"' (from '" + ItemSource(claim.item) + L"')";
    if (held.isFolder && claim.isFolder) {
      // Many items may share a folder when it is spelled the same. "Bin/a" and "bin/b" fail,
      // because "Bin" and "bin" differ only in case.
      if (heldPath == claimPath) return true;
      return Fail(PackageErrorKind::BadInput,
                  L"folders " + first + L" and " + second + L" differ only in letter case");
    }
    if (!held.isFolder && !claim.isFolder) {
      if (heldPath == claimPath) {
        return Fail(PackageErrorKind::BadInput,
                    L"destination '" + Shown(claimPath) + L"' is given twice: from '" +
                        ItemSource(held.item) + L"' and from '" + ItemSource(claim.item) + L"'");
      }
      return Fail(PackageErrorKind::BadInput,
                  L"destinations " + first + L" and " + second + L" differ only in letter case");
    }
    // One claim is a file and the other a folder, so the same key is needed as both.
    const Claim& file = held.isFolder ? claim : held;
    const Claim& folder = held.isFolder ? held : claim;
    return Fail(PackageErrorKind::BadInput,
                L"destination '" + Shown(ItemPath(file.item).substr(0, file.length)) +
                    L"' (from '" + ItemSource(file.item) + L"') is a file, but '" +
                    Shown(ItemPath(folder.item)) + L"' (from '" + ItemSource(folder.item) +
                    L"') needs a folder there");
  }

  const TreeInputRequest& request_;
  TreeInputs& inputs_;
  PackageError& error_;
  PathPatternSet excludes_;
  std::vector<std::wstring> folderSources_;  // beside inputs_.emptyFolders
  // Keyed by the folded path, so every spelling of a destination meets the same claim.
  std::unordered_map<std::wstring, Claim> claims_;
};

}  // namespace

bool ExpandTreeInputs(const TreeInputRequest& request, TreeInputs& inputs, PackageError& error) {
  error = PackageError();
  // Cleared first, so a successful run leaves no earlier error behind.
  return TreeExpander(request, inputs, error).Run();
}
