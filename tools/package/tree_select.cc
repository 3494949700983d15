#include "tools/package/tree_select.h"

#include <cstddef>

namespace {

// Where the UTF-8 character starting at `at` ends: '?' stands for a whole character.
size_t NextCharacter(const std::string& text, size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// matches[i][j]: pattern from i matches path from j. Filled from the ends, so each pair is
// decided once (no backtracking blow-up on many stars). The pattern's end matches the path's
// end or any '/' of it: the pattern then names a folder the path lies in.
bool Match(const std::string& pattern, const std::string& path) {
  const size_t m = pattern.size();
  const size_t n = path.size();
  std::vector<std::vector<char>> matches(m + 1, std::vector<char>(n + 1, 0));
  for (size_t j = 0; j <= n; ++j) matches[m][j] = j == n || path[j] == '/';
  for (size_t i = m; i-- > 0;) {
    const bool doubleStar = pattern[i] == '*' && i + 1 < m && pattern[i + 1] == '*';
    for (size_t j = n + 1; j-- > 0;) {
      bool result = false;
      if (doubleStar) {
        // Skip the second star: '**' then consumes any characters.
        result = matches[i + 2 > m ? m : i + 2][j] || (j < n && matches[i][j + 1]);
      } else if (pattern[i] == '*') {
        result = matches[i + 1][j] || (j < n && path[j] != '/' && matches[i][j + 1]);
      } else if (pattern[i] == '?') {
        result = j < n && path[j] != '/' && matches[i + 1][NextCharacter(path, j)];
      } else {
        result = j < n && path[j] == pattern[i] && matches[i + 1][j + 1];
      }
      matches[i][j] = result;
    }
  }
  return matches[0][0];
}

}  // namespace

bool TreePathMatches(const std::string& pattern, const std::string& path) {
  std::string trimmed = pattern;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  return !trimmed.empty() && Match(trimmed, path);
}

std::vector<bool> SelectTreeFiles(const tree_layout::Layout& layout,
                                  const std::vector<std::string>& patterns) {
  std::vector<bool> wanted(layout.files.size(), false);
  for (size_t i = 0; i < layout.files.size(); ++i) {
    for (const std::string& pattern : patterns) {
      if (TreePathMatches(pattern, layout.files[i].path)) {
        wanted[i] = true;
        break;
      }
    }
  }
  return wanted;
}
