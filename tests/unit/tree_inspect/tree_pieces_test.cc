// The pieces under the tree commands that decide on their own: which paths a --path pattern
// chooses.
#include <gtest/gtest.h>

#include "tools/package/tree_select.h"

namespace {

TEST(TreePathPattern, ChoosesFilesAndWhatLiesUnderMatchingFolders) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"top.txt", "top.txt", true},
      {"top.txt", "top.txt.bak", false},
      {"Top.txt", "top.txt", false},  // letter case counts
      {"docs", "docs/readme.txt", true},
      {"docs/", "docs/a/b/c.txt", true},
      {"doc", "docs/readme.txt", false},  // a folder is matched whole
      {"*.txt", "top.txt", true},
      {"*.txt", "docs/readme.txt", false},  // '*' stays inside one name
      {"*/*.txt", "docs/readme.txt", true},
      {"**/*.txt", "docs/a/readme.txt", true},
      {"**/*.txt", "top.txt", false},
      {"**.txt", "docs/a/readme.txt", true},
      {"**.txt", "top.txt", true},
      {"docs/**", "docs/a/b", true},
      {"?op.txt", "top.txt", true},
      {"?.txt", "\xc3\xa9.txt", true},  // '?' is one character, not one byte
      {"?.txt", "ab.txt", false},
      {"a?b", "a/b", false},  // '?' never stands for the separator
      {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"", "top.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, TreePathMatches(c.pattern, c.path)) << c.pattern << " / " << c.path;
  }
}

}  // namespace
