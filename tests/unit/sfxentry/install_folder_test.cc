// The folder a setup program installs into: held from the first folder down, never reached
// through a link, and a held file that nobody can change before it is run.
#include "sfxentry/install_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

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

// The file to run is compared with what was written once it is held: a file changed in the
// meantime is refused, and while held nobody can write it (Windows share modes; natively
// nothing keeps a writer out, which the comparison does not rely on).
TEST(InstallFolder, AHeldFileIsTheOneWrittenAndStaysThatWay) {
  ScratchFolder scratch;
  const Bytes script = {'@', 'e', 'c', 'h', 'o', ' ', 'o', 'k'};
  const struct {
    const char* what;
    Bytes onDisk;  // empty: as written
    uint32_t expected;
  } cases[] = {
      {"as written", {}, kOk},
      {"one byte changed", {'@', 'e', 'c', 'h', 'o', ' ', 'n', 'o'}, kErrInvalidFile},
      {"grown", {'@', 'e', 'c', 'h', 'o', ' ', 'o', 'k', '&'}, kErrInvalidFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sfxentry::InstallFolder folder;
    ASSERT_EQ(folder.Open(scratch.Wide(), {L"t"}), kOk);
    uint32_t error = 0;
    ASSERT_EQ(folder.Write(L"install.cmd", script.data(), static_cast<uint32_t>(script.size()),
                           error),
              SFXENTRY_OK);
    if (!c.onDisk.empty()) WriteWholeFile(scratch.Path("t") / "install.cmd", c.onDisk);
    EXPECT_EQ(folder.HoldFile(L"install.cmd", script.data(), script.size()), c.expected);
    if (c.expected != kOk) continue;
    std::FILE* writer = std::fopen((scratch.Path("t") / "install.cmd").string().c_str(), "r+b");
#ifdef _WIN32
    EXPECT_EQ(writer, nullptr) << "a held file was opened for writing";
#endif
    if (writer) std::fclose(writer);
  }
  sfxentry::InstallFolder folder;
  ASSERT_EQ(folder.Open(scratch.Wide(), {L"t"}), kOk);
  EXPECT_EQ(folder.HoldFile(L"missing.cmd", script.data(), script.size()), kErrFileNotFound);
}

}  // namespace
