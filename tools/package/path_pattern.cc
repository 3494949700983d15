#include "tools/package/path_pattern.h"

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

bool MatchesWildcards(const std::u32string& pattern, const std::u32string& name) {
  // Greedy with one step back to the last '*': linear in practice, never exponential.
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

PathPattern::PathPattern(const std::wstring& pattern) : components_(Components(pattern)) {}

bool PathPattern::Matches(const std::wstring& path) const {
  return MatchFrom(components_, 0, Components(path), 0);
}
