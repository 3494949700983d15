// Choosing files of a package's tree by path pattern (sfxpack extract --path).
#pragma once
#include <string>
#include <vector>

#include "archive/tree_layout.h"

// True when `path` (a layout path) matches `pattern`, or lies under a folder that matches it:
// '*' stands for any run of characters inside one component, '?' for one character (not '/'),
// '**' for any run across components; everything else stands for itself, letter case
// included. "docs" selects docs and everything under it, "*.txt" the top-level .txt files,
// "**/*.txt" those at any depth below the top, "**.txt" all of them.
bool TreePathMatches(const std::string& pattern, const std::string& path);

// By file index: the files that any of `patterns` matches.
std::vector<bool> SelectTreeFiles(const tree_layout::Layout& layout,
                                  const std::vector<std::string>& patterns);
