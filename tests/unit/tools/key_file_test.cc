// The one reading of a key file that signing and checking share: each way it can be unusable
// gives KeyRejected with a reason that names the file or the fault.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tool_fixtures.h"
#include "tools/package/package_signer.h"
#include "tools/package/text_convert.h"

namespace {

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(KeyFile, AnUnusableFileIsRejectedWithItsReason) {
  ScratchFolder scratch;
  const std::string keyPath = std::string(SFX_SOURCE_DIR) + "/tests/fixtures/keys/testkeys.json";
  std::ifstream in(keyPath, std::ios::binary);
  nlohmann::json keys = nlohmann::json::parse(in);
  for (auto& key : keys["keys"]) key.erase("x");  // what keygen's public-keys.json holds
  WriteText(scratch.Path("public.json"), keys.dump());
  WriteText(scratch.Path("garbage.json"), "{ not json");

  const struct {
    std::string file;  // in the scratch folder, or the fixture when empty
    std::vector<int> needed;
    PackageErrorKind kind;
    std::string detailStart;  // with PATH standing for the file's path
  } cases[] = {
      {"", {0, 1, 2, 3}, PackageErrorKind::None, ""},
      {"missing.json", {0}, PackageErrorKind::KeyRejected, "key file 'PATH' "},
      {"garbage.json", {0}, PackageErrorKind::KeyRejected, "key file: "},
      {"public.json", {}, PackageErrorKind::None, ""},  // enough for checking, not for signing
      {"public.json", {0}, PackageErrorKind::KeyRejected,
       "key file 'PATH' has no private key 0 (a public key file cannot sign)"},
  };
  for (const auto& c : cases) {
    const std::wstring path = c.file.empty() ? Utf8ToWide(keyPath) : scratch.Wide(c.file);
    PackageError error;
    const auto signer = LoadKeyFileSigner(path, c.needed, error);
    EXPECT_EQ(signer != nullptr, c.kind == PackageErrorKind::None) << c.file;
    EXPECT_EQ(error.kind, c.kind) << c.file;
    std::string expected = c.detailStart;
    const size_t at = expected.find("PATH");
    if (at != std::string::npos) expected.replace(at, 4, WideToUtf8(path));
    EXPECT_EQ(WideToUtf8(error.detail).substr(0, expected.size()), expected) << c.file;
  }
}

}  // namespace
