#include "tools/package/path_pattern.h"

#include <cstdint>

#include "base/utf8.h"
#include "tools/package/tool_platform.h"

namespace {

// Whole code points, so that '?' takes a character outside the BMP as one (wchar_t holds
// UTF-16 units on Windows).
std::u32string CodePoints(const std::wstring& text, size_t start, size_t end) {
  std::u32string points;
  for (size_t i = start; i < end; ++i) {
    const uint32_t unit = static_cast<uint32_t>(text[i]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < end) {
      const uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        points.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    points.push_back(unit);
  }
  return points;
}

std::vector<std::u32string> Components(const std::wstring& path) {
  std::vector<std::u32string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'/', start);
    if (end == std::wstring::npos) end = path.size();
    if (end > start) components.push_back(CodePoints(path, start, end));
    start = end + 1;
  }
  return components;
}

// True when `name` (one component) matches `pattern` ('*' and '?', no separators).
bool MatchesWildcards(const std::u32string& pattern, const std::u32string& name) {
  // Greedy, stepping back to the last '*' on a mismatch: at most pattern x name steps.
  size_t p = 0, n = 0;
  size_t star = std::u32string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      resume = n;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

bool MatchFrom(const std::vector<std::u32string>& pattern, size_t p,
               const std::vector<std::u32string>& path, size_t s) {
  if (p == pattern.size()) return s == path.size();
  if (pattern[p] == U"**") {
    for (size_t next = s; next <= path.size(); ++next) {
      if (MatchFrom(pattern, p + 1, path, next)) return true;
    }
    return false;
  }
  return s < path.size() && MatchesWildcards(pattern[p], path[s]) &&
         MatchFrom(pattern, p + 1, path, s + 1);
}

}  // namespace

PathPattern::PathPattern(const std::wstring& pattern) : components_(Components(pattern)) {}

bool PathPattern::Matches(const std::wstring& path) const {
  return MatchFrom(components_, 0, Components(path), 0);
}

PathPatternSet::PathPatternSet(const std::vector<std::string>& patterns) {
  for (const std::string& text : patterns) Add(Utf8ToWide(text));
}

bool PathPatternSet::Add(const std::wstring& text) {
  std::wstring pattern = text;
  for (wchar_t& c : pattern) c = c == L'\\' ? L'/' : c;
  while (!pattern.empty() && pattern.back() == L'/') pattern.pop_back();  // "raw/" is "raw"
  if (pattern.find_first_not_of(L'/') == std::wstring::npos) return false;
  // Any other '/' anchors the pattern at the top: "/build" is the top folder only.
  const bool wholePath = pattern.find(L'/') != std::wstring::npos;
  patterns_.push_back({PathPattern(FoldNameCase(pattern)), wholePath});
  return true;
}

bool PathPatternSet::Matches(const std::string& path) const {
  if (patterns_.empty() || path.empty()) return false;
  const std::wstring folded = FoldNameCase(Utf8ToWide(path));
  for (const Compiled& compiled : patterns_) {
    // Each component in turn: a name pattern against it, a path pattern against the path up to
    // its end.
    for (size_t start = 0, end = 0; end != std::wstring::npos; start = end + 1) {
      end = folded.find(L'/', start);
      const std::wstring piece =
          compiled.wholePath ? folded.substr(0, end) : folded.substr(start, end - start);
      if (compiled.pattern.Matches(piece)) return true;
    }
  }
  return false;
}
