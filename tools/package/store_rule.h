// Which files of a tree are written stored (their plain bytes as the entry) instead of packed:
// those a --store pattern names and those whose extension says they are packed already, where
// LZMA would spend time to win nothing.
#pragma once
#include <string>
#include <vector>

// True when `pattern` matches the destination `path` (UTF-8, '/'-separated): a pattern without
// '/' is matched against every component's name ("*.dat", "media"), one with '/' against the
// whole path from its start ("assets/*.bin"); '*' and '?' stay inside a component, '**' crosses
// them. ASCII letters match in either case, as Windows names do.
bool MatchesPathPattern(const std::string& pattern, const std::string& path);

// True when the last component's extension is one of a packed format (.zip, .cab, .msi, .jpg,
// .mp4, ...), in any letter case.
bool HasPackedExtension(const std::string& path);

// True when the path's last component ends with ".dll" in any letter case.
bool IsLibraryName(const std::string& path);

// True when a pattern of `patterns` matches `path`.
bool MatchesAnyPattern(const std::vector<std::string>& patterns, const std::string& path);
