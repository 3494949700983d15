// Which files of a tree are written stored (their plain bytes as the entry) instead of packed:
// those a --store pattern names and those whose extension says they are packed already, where
// LZMA would spend time to win nothing.
#pragma once
#include <string>
#include <vector>

#include "tools/package/path_pattern.h"

// True when the last component's extension is one of a packed format (.zip, .cab, .msi, .jpg,
// .mp4, ...), in any letter case.
bool HasPackedExtension(const std::string& path);

// True when the path's last component ends with ".dll" in any letter case.
bool IsLibraryName(const std::string& path);
