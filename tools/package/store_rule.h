// Which files of a tree are written stored (their plain bytes as the entry) instead of packed:
// those a --store pattern names and those whose extension says they are packed already, where
// LZMA would spend time to win nothing.
#pragma once
#include <string>
#include <vector>

#include "tools/package/path_pattern.h"

// Patterns over destination paths (UTF-8, '/'-separated), read as --exclude reads them
// (path_pattern.h): one without '/' matches a path when it matches any component's name
// ("*.dat", "media"); one with '/' when it matches the path or one of its folders from the top
// ("assets/*.bin", "raw"); '**' crosses folders; letter case is ignored as Windows ignores it;
// '\' reads as '/'.
class PathPatternSet {
 public:
  explicit PathPatternSet(const std::vector<std::string>& patterns);
  bool Matches(const std::string& path) const;

 private:
  std::vector<PathPattern> patterns_;
};

// True when the last component's extension is one of a packed format (.zip, .cab, .msi, .jpg,
// .mp4, ...), in any letter case.
bool HasPackedExtension(const std::string& path);

// True when the path's last component ends with ".dll" in any letter case.
bool IsLibraryName(const std::string& path);
