// The rule for the relative paths a layout installs: what Windows creates as written is
// accepted, anything it would refuse, rename or read as a device is refused with its reason.
#include <gtest/gtest.h>

#include <string>

#include "archive/tree_path.h"

namespace {

std::string Repeat(const std::string& text, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

// 17 components of 240 letters and 16 separators: 4096 bytes.
std::string PathOfBytes(size_t extra) {
  std::string path = Repeat("a", 240);
  for (int i = 1; i < 17; ++i) path += "/" + Repeat("b", 240);
  return path + Repeat("c", extra);
}

TEST(TreePath, ComponentsAndPathsWindowsCreatesAsWrittenAreAccepted) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
  const struct {
    std::string path;
    const char* refusal;  // part of the reason; nullptr when accepted
  } cases[] = {
      // Device names in any letter case, with or without extensions, in any component.
      {"CON", "device name"},
      {"con", "device name"},
      {"Con.txt", "device name"},
      {"nul.tar.gz", "device name"},
      {"nul .txt", "device name"},
      {"docs/AUX", "device name"},
      {"prn/readme.txt", "device name"},
      {"COM1", "device name"},
      {"com9.log", "device name"},
      {"lpt1", "device name"},
      {"COM\xC2\xB9", "device name"},       // superscript one
      {"lpt\xC2\xB3.txt", "device name"},   // superscript three
      {"CONIN$", "device name"},
      {"conout$.txt", "device name"},
      {"CONSOLE.txt", nullptr},
      {"COM10", nullptr},
      {"nul1", nullptr},
      {"COM\xE2\x81\xB4", nullptr},  // superscript four is no port
      {"xnul.txt", nullptr},
      // Windows drops a trailing dot or space.
      {"setup.", "dot or a space"},
      {"setup ", "dot or a space"},
      {"dir./file", "dot or a space"},
      {"dir /file", "dot or a space"},
      {".hidden", nullptr},
      {" lead", nullptr},
      {"a..b", nullptr},
      // Characters no Windows name holds.
      {"a<b", "does not allow"},
      {"a>b", "does not allow"},
      {"a:b", "does not allow"},
      {"C:", "does not allow"},
      {"a\"b", "does not allow"},
      {"a|b", "does not allow"},
      {"a?b", "does not allow"},
      {"a*b", "does not allow"},
      {"a\\b", "does not allow"},
      {"a\tb", "does not allow"},
      {"a\x01", "does not allow"},
      {"a\x1F", "does not allow"},
      {"a\x7F", "does not allow"},
      {std::string("a\0b", 3), "does not allow"},
      // Length: 255 UTF-16 units per component, counted as Windows counts them.
      {Repeat("a", 255), nullptr},
      {Repeat("a", 256), "longer than 255"},
      {Repeat("\xC3\xA9", 255), nullptr},  // 510 bytes, 255 units
      {Repeat("\xC3\xA9", 256), "longer than 255"},
      {Repeat(emoji, 127) + "a", nullptr},
      {Repeat(emoji, 128), "longer than 255"},
      {PathOfBytes(0), nullptr},
      {PathOfBytes(1), "longer than 4096"},
      // The path's shape.
      {"", "is empty"},
      {".", "not a bare file name"},
      {"..", "not a bare file name"},
      {"a/../b", "not a bare file name"},
      {"a/./b", "not a bare file name"},
      {"/a", "not a relative path"},
      {"a/", "empty component"},
      {"a//b", "empty component"},
      {"a/b/c.txt", nullptr},
      // UTF-8 that does not decode exactly.
      {"\xFF", "not valid UTF-8"},
      {"a\xC3", "not valid UTF-8"},
      {"\xC0\xAF", "not valid UTF-8"},      // overlong '/'
      {"\xED\xA0\x80", "not valid UTF-8"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", "not valid UTF-8"},  // beyond U+10FFFF
      // Names in other scripts.
      {"\xE3\x82\xA4\xE3\x83\xB3\xE3\x82\xB9\xE3\x83\x88\xE3\x83\xBC\xE3\x83\xAB/"
       "\xE8\xA8\xAD\xE5\xAE\x9A.txt", nullptr},  // インストール/設定.txt
      {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC/"
       "\xCE\xB1\xCF\x81\xCF\x87\xCE\xB5\xCE\xAF\xCE\xBF.txt", nullptr},  // Ελληνικά/αρχείο.txt
      {"caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.doc", nullptr},
      {emoji + ".png", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size() > 80 ? c.path.substr(0, 40) + "... (" +
                                          std::to_string(c.path.size()) + " bytes)"
                                    : c.path);
    std::string reason;
    const bool accepted = tree_path::CheckPath(c.path, reason);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(accepted) << reason;
    } else {
      EXPECT_FALSE(accepted);
      EXPECT_NE(reason.find(c.refusal), std::string::npos) << reason;
    }
  }
}

TEST(TreePath, ARefusedComponentIsNamedInTheReason) {
  std::string reason;
  EXPECT_FALSE(tree_path::CheckPath("docs/Com1.log/x", reason));
  EXPECT_EQ(reason, "has the component 'Com1.log', which is a Windows device name");
  EXPECT_FALSE(tree_path::CheckComponent("a/b", reason));
}

}  // namespace
