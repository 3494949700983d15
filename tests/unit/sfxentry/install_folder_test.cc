// The folder a setup program installs into: held from the first folder down, never reached
// through a link, and a held file that nobody can change before it is run.
#include "sfxentry/install_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "auth/sha256_digest.h"
#include "base/result_codes.h"
#include "sfxentry/sfxentry.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

TEST(InstallFolder, MissingFoldersAreMadeOneByOneAndNoneIsALinkOrAFile) {
  ScratchFolder scratch;
  scratch.Write("file", Bytes(1, 'f'));
  fs::create_directory(scratch.Path("elsewhere"));
  std::error_code error;
  fs::create_directory_symlink(scratch.Path("elsewhere"), scratch.Path("link"), error);
  const bool links = !error && fs::is_symlink(scratch.Path("link"));
  const struct {
    const char* what;
    std::vector<std::wstring> components;
    uint32_t expected;
  } cases[] = {
      {"two missing folders", {L"a", L"b"}, kOk},
      {"an existing folder and a missing one", {L"a", L"c"}, kOk},
      {"a file on the way", {L"file", L"x"}, kErrNotAFolder},
      {"a link on the way", {L"link", L"x"}, kErrReparsePoint},
      {"a link as the folder itself", {L"link"}, kErrReparsePoint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!links && c.expected == kErrReparsePoint) continue;
    sfxentry::InstallFolder folder;
    EXPECT_EQ(folder.Open(scratch.Wide(), c.components), c.expected);
    if (c.expected != kOk) continue;
    uint32_t writeError = 0;
    EXPECT_EQ(folder.Write(L"x.bin", reinterpret_cast<const uint8_t*>("xy"), 2, writeError),
              SFXENTRY_OK);
    fs::path written = scratch.path();
    for (const std::wstring& name : c.components) written /= name;
    EXPECT_EQ(ReadWholeFile(written / "x.bin"), Bytes({'x', 'y'}));
  }
  EXPECT_TRUE(fs::is_empty(scratch.Path("elsewhere"))) << "made through a link";
}

// The file to run is compared with the layout's size and SHA-256 once it is held: a file
// changed in the meantime is refused, and while held nobody can write it (Windows share modes;
// natively nothing keeps a writer out, which the comparison does not rely on).
TEST(InstallFolder, AHeldFileIsTheOneWrittenAndStaysThatWay) {
  ScratchFolder scratch;
  const Bytes script = {'@', 'e', 'c', 'h', 'o', ' ', 'o', 'k'};
  uint8_t digest[kSha256Size];
  Sha256(script.data(), script.size(), digest);
  const struct {
    const char* what;
    std::vector<std::wstring> path;
    Bytes onDisk;  // empty: as written
    uint32_t expected;
  } cases[] = {
      {"as written", {L"install.cmd"}, {}, kOk},
      {"as written, in a sub-folder", {L"bin", L"install.cmd"}, {}, kOk},
      {"one byte changed", {L"install.cmd"}, {'@', 'e', 'c', 'h', 'o', ' ', 'n', 'o'},
       kErrInvalidFile},
      {"grown", {L"install.cmd"}, {'@', 'e', 'c', 'h', 'o', ' ', 'o', 'k', '&'}, kErrInvalidFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path onDisk = scratch.Path("t");
    for (const std::wstring& name : c.path) onDisk /= name;
    fs::create_directories(onDisk.parent_path());
    WriteWholeFile(onDisk, c.onDisk.empty() ? script : c.onDisk);
    sfxentry::InstallFolder folder;
    ASSERT_EQ(folder.Open(scratch.Wide(), {L"t"}), kOk);
    EXPECT_EQ(folder.HoldFile(c.path, script.size(), digest), c.expected);
    if (c.expected != kOk) continue;
    std::FILE* writer = std::fopen(onDisk.string().c_str(), "r+b");
#ifdef _WIN32
    EXPECT_EQ(writer, nullptr) << "a held file was opened for writing";
#endif
    if (writer) std::fclose(writer);
  }
  sfxentry::InstallFolder folder;
  ASSERT_EQ(folder.Open(scratch.Wide(), {L"t"}), kOk);
  EXPECT_EQ(folder.HoldFile({L"missing.cmd"}, script.size(), digest), kErrFileNotFound);
}

}  // namespace
