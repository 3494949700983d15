#include <gtest/gtest.h>

#include "tools/package/store_rule.h"

namespace {

struct PatternCase {
  const char* pattern;
  const char* path;
  bool matches;
};

TEST(StoreRule, PatternsMatchComponentsOrWholePaths) {
  const PatternCase cases[] = {
      {"*.dat", "a/b/c.dat", true},       {"*.DAT", "c.dat", true},
      {"*.dat", "c.dat.txt", false},      {"media", "x/media/y.txt", true},
      {"media", "x/multimedia/y.txt", false}, {"a/*.bin", "a/x.bin", true},
      {"a/*.bin", "a/b/x.bin", false},    {"a/**/*.bin", "a/b/c/x.bin", true},
      {"a/**/*.bin", "a/x.bin", true},    {"**/x.bin", "x.bin", true},
      {"a/*", "b/a/x", false},            {"?.txt", "ab.txt", false},
      {"raw", "raw/x/y.bin", true},       {"a\\*.bin", "a/x.bin", true},
      {"\xc3\x89t\xc3\xa9/*", "\xc3\xa9t\xc3\xa9/x", true},
      {"??.txt", "ab.txt", true},         {"data", "data", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathPatternSet({c.pattern}).Matches(c.path), c.matches) << c.pattern << " " << c.path;
  }
}

TEST(StoreRule, PackedExtensionsAndLibraries) {
  EXPECT_TRUE(HasPackedExtension("x/Setup.MSI"));
  EXPECT_TRUE(HasPackedExtension("font.woff2"));
  EXPECT_FALSE(HasPackedExtension("zip/readme"));
  EXPECT_FALSE(HasPackedExtension("archive.zip.txt"));
  EXPECT_TRUE(IsLibraryName("Helper.DLL"));
  EXPECT_FALSE(IsLibraryName(".dll.txt"));
}

}  // namespace
