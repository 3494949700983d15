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

  // True when the pattern has more than one component ("docs/*.md", "**/x"): it is matched
  // against whole paths, a one-component pattern against names too.
  bool HasSeparator() const { return components_.size() > 1; }

  // True when the whole of `path` matches.
  bool Matches(const std::wstring& path) const;

 private:
  std::vector<std::u32string> components_;
};

// True when `name` (one component) matches `pattern` ('*' and '?', no separators).
bool MatchesWildcards(const std::u32string& pattern, const std::u32string& name);
