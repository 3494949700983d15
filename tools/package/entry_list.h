// The entries a build is given, expanded into file paths, in order:
// - "@FILE": a list file, one path a line; blank lines and lines starting with '#' are skipped,
//   relative paths are taken from the list's folder;
// - "-": the same, read from standard input (relative to the current folder);
// - a path whose last component holds * or ?: the regular files it matches, sorted by name;
// - any other path as it is.
// A folder is refused: entry names are bare, so a tree cannot go into a package as it is.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "tools/package/package_error.h"

// Errors: ReadFailed (a list or pattern unreadable, no match), BadInput (a folder) or
// BadRequest (standard input named twice).

// Calls `visit` with each argument in order, a "@LIST" or "-" replaced by its lines: `text` as
// written, `folder` the one a relative `text` is taken from (`baseFolder` for an argument and
// for a list's own path, the list's folder for its lines, "" for standard input). A failure of
// `visit` ends the walk; its error then names the list it came from.
// `readStandardInput` returns the whole of standard input as UTF-8 (called at most once).
using ListedArgumentVisitor =
    std::function<bool(const std::wstring& text, const std::wstring& folder, PackageError& error)>;
bool ForEachListedArgument(const std::vector<std::wstring>& arguments,
                           const std::wstring& baseFolder,
                           const std::function<std::string()>& readStandardInput,
                           const ListedArgumentVisitor& visit, PackageError& error);

// `readStandardInput` returns the whole of standard input as UTF-8 (called at most once).
bool ExpandEntryArguments(const std::vector<std::wstring>& arguments,
                          const std::function<std::string()>& readStandardInput,
                          std::vector<std::wstring>& paths, PackageError& error);

// The folder part of `path` ("" for a bare name), with its trailing separator.
std::wstring PathFolder(const std::wstring& path);

// `path` taken relative to `folder` unless it is absolute.
std::wstring ResolveFrom(const std::wstring& folder, const std::wstring& path);
