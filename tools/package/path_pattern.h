// Wildcard patterns over destination paths ('/'-separated): '*' stands for any run of
// characters inside one component, '?' for one character, and a component that is exactly
// "**" for any number of whole components, none included. Letters match as they are: a caller
// that ignores letter case folds both sides first (FoldNameCase).
#pragma once
#include <string>
#include <vector>

class PathPattern {
 public:
  // `pattern` is split at '/'; empty components (a leading, trailing or doubled '/') are
  // dropped, so "/bin/" is "bin".
  explicit PathPattern(const std::wstring& pattern);

  // True when the whole of `path` matches.
  bool Matches(const std::wstring& path) const;

 private:
  std::vector<std::u32string> components_;
};

// Patterns over destination paths (UTF-8, '/'-separated), as --exclude and --store read them:
// one without '/' (a trailing one aside) matches a path when it matches any component's name
// ("*.dat", "media", "raw/"); one with '/' when it matches the path or one of its folders from
// the top ("assets/*.bin", "/raw"), so that a folder takes its tree along; '**' crosses
// folders; letter case is ignored as Windows ignores it; '\' reads as '/'.
class PathPatternSet {
 public:
  PathPatternSet() = default;
  // Patterns that are empty once their separators are dropped are left out.
  explicit PathPatternSet(const std::vector<std::string>& patterns);
  // False, and nothing added, for a pattern that is empty once its separators are dropped.
  bool Add(const std::wstring& pattern);
  bool Matches(const std::string& path) const;

 private:
  struct Compiled {
    PathPattern pattern;
    bool wholePath;
  };
  std::vector<Compiled> patterns_;
};
