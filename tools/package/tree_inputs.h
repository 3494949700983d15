// The files a build installs, expanded from its FILE arguments into a tree: each file's source
// on disk and its destination, a relative path under the target folder. The argument forms:
// - FILE: the file, installed at the top under its own name (a link given so is read as the
//   file it names);
// - FOLDER: the folder and everything under it, installed as FOLDER's name and its tree;
// - FOLDER/**: everything under FOLDER, installed at the top (FOLDER's name left out);
//   FOLDER/**/PATTERN: the files under FOLDER whose paths below it end in PATTERN ("*.txt",
//   "bin/*.dll"), with their tree; folders it leaves empty are not listed;
// - a path whose last component holds * or ?: the regular files it matches, at the top;
// - SRC=DEST: any of the above installed under DEST (a relative path, '/' or '\'
//   separated) instead: a file as DEST itself, or inside DEST when DEST ends with a separator;
//   a pattern's files and a folder's tree inside DEST. An argument is read as SRC=DEST only
//   when it holds '=' and is not itself an existing path; it is split at its last '='.
// - @LIST and -: the same forms, one a line, as before (relative ones from the list's folder).
// Relative SRC paths are taken from `baseFolder` (a manifest's folder; empty: the current one).
// --exclude patterns (`excludes`) drop files and whole folders, of every argument: a pattern
// without '/' is matched against every component's name ("*.pdb", ".git"), one with '/'
// against the whole destination path from its start and against each of its folders; '*' and
// '?' stay inside a component, '**' crosses them. Excluded folders are not entered. Letter case
// is ignored in exclusions and in FOLDER/**/PATTERN, as Windows ignores it in names.
//
// Inside a walked folder a symbolic link (on Windows any reparse point, junctions too) is
// followed when what it leads to, resolved, lies inside the folder given: its files are then
// read from the resolved path, so that a link swapped afterwards changes nothing.
//
// Refused, each with the path named: a destination component Windows cannot create
// (archive/tree_path.h); '..', an absolute or empty DEST; two destinations equal when letter
// case is folded (a file and a folder too), or one destination given twice; a top-level name
// starting with the reserved "~sfx." in any letter case; a link inside a folder that leads
// outside the folder given, back to a folder the walk is inside (a loop) or to something that
// is neither file nor folder; a name that is not valid Unicode text; nothing matched by a
// pattern or a FOLDER/** form.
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
  // `path` is one component, from a FILE or pattern argument (with or without DEST); a walked
  // folder's files never are.
  bool topLevel = false;
};

struct TreeInputRequest {
  std::vector<std::wstring> arguments;
  std::vector<std::wstring> excludes;
  std::wstring baseFolder;
  // The whole of standard input as UTF-8 (called at most once, for "-").
  std::function<std::string()> readStandardInput;
};

struct TreeInputs {
  // In argument order, a folder's files sorted by path, byte by byte.
  std::vector<TreeFileInput> files;
  // Destination folders with no file under them, the deepest only (creating one creates its
  // parents); in argument order, sorted within a folder.
  std::vector<std::string> emptyFolders;
};

// Errors: BadInput (a refused path, naming it), ReadFailed (unreadable folder, list or file, a
// link that leads nowhere, a pattern matching nothing), BadRequest (standard input named
// twice, an empty exclusion pattern). On failure `inputs` holds what was expanded so far.
bool ExpandTreeInputs(const TreeInputRequest& request, TreeInputs& inputs, PackageError& error);
