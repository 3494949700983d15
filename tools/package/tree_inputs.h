// The files a build installs, expanded from its FILE arguments into a tree: each file's source
// on disk and its destination, a relative path under the target folder. The argument forms:
// - FILE: the file, installed at the top under its own name;
// - FOLDER: the folder and everything under it, installed as FOLDER's name and its tree;
// - FOLDER/**: everything under FOLDER, installed at the top (FOLDER's name left out);
//   FOLDER/**/PATTERN: the files under FOLDER whose names match PATTERN, with their tree;
// - a path whose last component holds * or ?: the regular files it matches, at the top;
// - SRC=DEST: any of the above installed under DEST (a relative path, '/' or '\'
//   separated) instead: a file as DEST itself, or inside DEST when DEST ends with a separator;
//   a folder's tree inside DEST. An argument is read as SRC=DEST only when it holds '=' and is
//   not itself an existing path;
// - @LIST and -: paths one a line, as before (relative ones from the list's folder).
// Relative SRC paths are taken from `baseFolder` (a manifest's folder; empty: the current one).
// --exclude patterns (`excludes`) drop files and whole folders: a pattern without '/' is
// matched against every component's name ("*.pdb", ".git"), one with '/' against the whole
// destination path from its start; '*' and '?' stay inside a component, '**' crosses them.
//
// Refused, each with the path named: a destination component Windows cannot create
// (archive/tree_path.h); '..', an absolute or empty DEST; two destinations equal when letter
// case is folded (a file and a folder too); a top-level name starting with the reserved
// "~sfx."; a symbolic link (or junction) inside a folder that leads outside the folder given,
// or to something that is neither file nor folder; nothing matched by a pattern.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/package/package_error.h"

struct TreeFileInput {
  std::wstring source;  // the file to read
  std::string path;     // destination, UTF-8, '/'-separated, checked (tree_path::CheckPath)
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  bool topLevel = false;  // `path` is one component, given as a FILE or pattern argument
};

struct TreeInputRequest {
  std::vector<std::wstring> arguments;
  std::vector<std::wstring> excludes;
  std::wstring baseFolder;
  // The whole of standard input as UTF-8 (called at most once, for "-").
  std::function<std::string()> readStandardInput;
};

struct TreeInputs {
  std::vector<TreeFileInput> files;        // in argument order, a folder's files sorted by path
  std::vector<std::string> emptyFolders;   // destination folders with nothing under them
};

// Errors: BadInput (a refused path, naming it), ReadFailed (unreadable folder, list or file, a
// pattern matching nothing), BadRequest (standard input named twice).
bool ExpandTreeInputs(const TreeInputRequest& request, TreeInputs& inputs, PackageError& error);
