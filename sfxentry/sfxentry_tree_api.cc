// The C border of trees (sfxentry.h): a tree holds its checked layout, the workspace folder it
// was read from, and the paths as the C interface hands them out.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/tree_layout.h"
#include "base/text_helpers.h"
#include "base/utf8.h"
#include "sfxentry/c_border.h"
#include "sfxentry/folder_path.h"
#include "sfxentry/install_folder.h"
#include "sfxentry/sfxentry.h"
#include "sfxentry/tree_install.h"

// OpenTree fills each per-file vector in the order of layout.files and wideFolders in the order of
// layout.folders, so one index names the same entry in each. Nothing changes them afterwards, so
// the pointers handed out by the accessors stay valid until sfxentry_tree_close.
struct sfxentry_tree {
  tree_layout::Layout layout;
  CFolder workspace;
  std::vector<std::wstring> widePaths;       // by file
  std::vector<std::wstring> wideFolders;     // by folder
  std::vector<std::wstring> workspaceNames;  // by file; empty: none
  std::vector<int> storage;                  // by file
  // Reset by every install and read back by sfxentry_tree_last_failure.
  sfxentry::TreeFailure failure;
};

namespace {

using sfxentry::Guarded;

// No sources gives EMPTY. Otherwise the kinds of the file's sources are tallied: only Record
// sources gives PACKED, no Record source gives STORED, and both kinds give MIXED. For example,
// sources Record then Stored give MIXED.
int StorageOf(const tree_layout::Layout& layout, const tree_layout::File& file) {
  if (file.sourceCount == 0) return SFXENTRY_STORAGE_EMPTY;
  bool packed = false;
  bool stored = false;
  for (uint32_t i = 0; i < file.sourceCount; ++i) {
    const bool record = layout.sources[file.firstSource + i].kind == tree_layout::SourceKind::Record;
    packed = packed || record;
    stored = stored || !record;
  }
  return packed && stored ? SFXENTRY_STORAGE_MIXED
                          : packed ? SFXENTRY_STORAGE_PACKED : SFXENTRY_STORAGE_STORED;
}

// A stored source that is exactly the file: usable in the workspace as it is.
std::wstring WorkspaceNameOf(const tree_layout::Layout& layout, const tree_layout::File& file) {
  // Only a file with exactly one source, at offset 0, qualifies; an empty name means none.
  if (file.sourceCount != 1 || file.offset != 0) return std::wstring();
  const tree_layout::Source& source = layout.sources[file.firstSource];
  if (source.kind != tree_layout::SourceKind::Stored || source.size != file.size) {
    return std::wstring();
  }
  return AnsiToWide(source.entryName.data(), source.entryName.size());
}

// Reads and checks the layout `name` of `folder` and builds the tree around it.
int OpenTree(const std::wstring& folder, const std::wstring& name, const sfxentry_keys* keys,
             sfxentry_tree** tree) {
  // The unique_ptr owns the tree until the end, so every early return frees the half-built tree
  // and *tree is written only on success.
  std::unique_ptr<sfxentry_tree> opened(new sfxentry_tree);
  if (!opened->workspace.Hold(folder.c_str())) return SFXENTRY_E_OPEN;
  // Null keys read the layout without a signature check.
  const int read = sfxentry::ReadLayoutEntry(opened->workspace, name, keys ? &keys->key0 : nullptr,
                                             opened->layout);
  if (read != SFXENTRY_OK) return read;
  const tree_layout::Layout& layout = opened->layout;
  for (const tree_layout::File& file : layout.files) {
    opened->widePaths.push_back(Utf8ToWide(file.path));
    opened->workspaceNames.push_back(WorkspaceNameOf(layout, file));
    opened->storage.push_back(StorageOf(layout, file));
  }
  for (const std::string& path : layout.folders) opened->wideFolders.push_back(Utf8ToWide(path));
  *tree = opened.release();
  return SFXENTRY_OK;
}

int Install(sfxentry_tree* tree, const wchar_t* target, const std::vector<bool>* wanted,
            sfxentry_progress progress, void* context) {
  // Cleared first, so a failure left by an earlier install is never reported for this one.
  tree->failure = sfxentry::TreeFailure();
  std::wstring root;
  std::vector<std::wstring> components;
  // A target that cannot be split into a root and components is an argument error.
  if (!sfxentry::SplitTargetPath(target, root, components)) return SFXENTRY_E_ARGUMENT;
  sfxentry::InstallFolder folder;
  // The target folder is held before anything is written; its failure code becomes the system
  // error.
  const uint32_t held = folder.Open(root, components);
  if (held != kOk) {
    tree->failure.systemError = held;
    return SFXENTRY_E_WRITE;
  }
  sfxentry::TreeInstallOptions options;
  options.wanted = wanted;
  if (progress) {
    // A nonzero answer from the C callback turns into false, which the install treats as a cancel.
    options.progress = [progress, context](uint64_t done, uint64_t total) {
      return progress(context, done, total) == 0;
    };
  }
  // The install's result code is mapped onto the C interface's codes.
  switch (sfxentry::InstallTree(tree->layout, tree->workspace, folder.Folder(), options,
                                tree->failure)) {
    case kOk: return SFXENTRY_OK;
    case kErrFileNotFound: return SFXENTRY_E_OPEN;
    case kErrInvalidFile: return SFXENTRY_E_CORRUPT;
    case kErrNotEnoughMemory: return SFXENTRY_E_MEMORY;
    case kErrCancelled: return SFXENTRY_E_CANCELED;
    case kErrReadFault: return SFXENTRY_E_READ;
    case kErrWriteFault: return SFXENTRY_E_WRITE;
    default:
      // A folder of the tree that cannot be held or made: its code is the reason.
      tree->failure.systemError = tree->failure.code;
      return SFXENTRY_E_WRITE;
  }
}

}  // namespace

extern "C" {

int sfxentry_tree_open(const wchar_t* workspace, const sfxentry_keys* keys, sfxentry_tree** tree) {
  if (!workspace || !*workspace || !tree) return SFXENTRY_E_ARGUMENT;
  // The layout is read from the workspace's entry under the fixed layout entry name.
  return Guarded([&] { return OpenTree(workspace, sfxentry::LayoutEntryName(), keys, tree); });
}

int sfxentry_tree_open_layout(const wchar_t* layout_file, const sfxentry_keys* keys,
                              sfxentry_tree** tree) {
  if (!layout_file || !*layout_file || !tree) return SFXENTRY_E_ARGUMENT;
  return Guarded([&] {
    const std::wstring path = layout_file;
    // Both separators count. For example, "C:\layout.bin" splits at 2 with path[1] ':', so the
    // folder is "C:\"; "/layout.bin" gives "/"; "dir\layout.bin" gives "dir". A bare name is read
    // from ".".
    const size_t separator = path.find_last_of(L"/\\");
    if (separator == std::wstring::npos) return OpenTree(L".", path, keys, tree);
    // A root keeps its separator ("C:\", "/"); any other folder loses it.
    const bool root = separator == 0 || (separator == 2 && path[1] == L':');
    return OpenTree(path.substr(0, root ? separator + 1 : separator), path.substr(separator + 1),
                    keys, tree);
  });
}

void sfxentry_tree_close(sfxentry_tree* tree) { delete tree; }

size_t sfxentry_tree_file_count(const sfxentry_tree* tree) {
  return tree ? tree->layout.files.size() : 0;
}

// The returned strings point into the tree and stay valid until sfxentry_tree_close.
// workspace_name is null when the file cannot be used from the workspace as it is.
int sfxentry_tree_file_at(const sfxentry_tree* tree, size_t index, sfxentry_tree_file* file) {
  if (!tree || !file || index >= tree->layout.files.size()) return SFXENTRY_E_ARGUMENT;
  const tree_layout::File& source = tree->layout.files[index];
  // Zero-initialised, so any field not set below is zero.
  sfxentry_tree_file out = {};
  out.path = source.path.c_str();
  out.wide_path = tree->widePaths[index].c_str();
  out.size = source.size;
  out.time = source.time;
  std::memcpy(out.sha256, source.sha256, sizeof out.sha256);
  out.storage = tree->storage[index];
  out.workspace_name =
      tree->workspaceNames[index].empty() ? nullptr : tree->workspaceNames[index].c_str();
  *file = out;
  return SFXENTRY_OK;
}

size_t sfxentry_tree_folder_count(const sfxentry_tree* tree) {
  return tree ? tree->layout.folders.size() : 0;
}

// Both paths point into the tree, like those of sfxentry_tree_file_at.
int sfxentry_tree_folder_at(const sfxentry_tree* tree, size_t index, const char** path,
                            const wchar_t** wide_path) {
  if (!tree || !path || !wide_path || index >= tree->layout.folders.size()) {
    return SFXENTRY_E_ARGUMENT;
  }
  *path = tree->layout.folders[index].c_str();
  *wide_path = tree->wideFolders[index].c_str();
  return SFXENTRY_OK;
}

int sfxentry_tree_install(sfxentry_tree* tree, const wchar_t* target, sfxentry_progress progress,
                          void* context) {
  if (!tree || !target) return SFXENTRY_E_ARGUMENT;
  // A null wanted mask installs every file and, after them, every folder of the layout.
  return Guarded([&] { return Install(tree, target, nullptr, progress, context); });
}

int sfxentry_tree_install_file(sfxentry_tree* tree, size_t index, const wchar_t* target,
                               sfxentry_progress progress, void* context) {
  if (!tree || !target || index >= tree->layout.files.size()) return SFXENTRY_E_ARGUMENT;
  return Guarded([&] {
    // Only the chosen index is wanted; with a mask the install makes no empty folders.
    std::vector<bool> wanted(tree->layout.files.size(), false);
    wanted[index] = true;
    return Install(tree, target, &wanted, progress, context);
  });
}

// The path points into the tree's failure record and is overwritten by the next install; it is
// empty after a successful one.
int sfxentry_tree_last_failure(const sfxentry_tree* tree, const char** path,
                               unsigned* system_error) {
  if (!tree || !path || !system_error) return SFXENTRY_E_ARGUMENT;
  *path = tree->failure.path.c_str();
  *system_error = tree->failure.systemError;
  return SFXENTRY_OK;
}

}  // extern "C"
