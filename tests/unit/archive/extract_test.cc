// Extraction from an opened package: the main program decoded, entries copied verbatim with
// their times and progress, the failure paths, and names that would leave the target folder.
#include <filesystem>

#include <gtest/gtest.h>

#include "archive/sfx_archive.h"
#include "progress/progress_observer.h"
#include "file_times.h"
#include "support/scratch_folder.h"
#include "test_package.h"

namespace {

namespace fs = std::filesystem;

class Extraction : public testing::Test {
 protected:
  void SetUp() override {
    packageBytes = package.Build();
    WriteWholeFile(scratch.path() / "package.exe", packageBytes);
    fs::create_directory(scratch.path() / "out");
    ASSERT_TRUE(out.Hold(OutWide().c_str())) << out.LastError();
    ASSERT_EQ(archive.Open(scratch.Wide("package.exe").c_str()), 0);
  }

  fs::path Out(const std::string& name = "") const { return scratch.path() / "out" / name; }
  std::wstring OutWide(const std::string& name = "") const {
    return name.empty() ? (scratch.path() / "out").wstring() : Out(name).wstring();
  }
  size_t OutCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(Out()), fs::directory_iterator()));
  }
  ResultCode ExtractAll() { return archive.ExtractAll(out); }
  ResultCode ExtractMain() { return archive.ExtractMain(out, L"setup.ovr"); }

  ScratchFolder scratch;
  TestPackage package;
  Bytes packageBytes;
  SfxArchive archive;
  CFolder out;
};

struct ProgressLog {
  std::vector<int32_t> totals;
  std::vector<int32_t> advances;
  ProgressObserver Observer(bool hasBar) {
    ProgressObserver observer;
    observer.onTotal = [this](int32_t total) { totals.push_back(total); };
    observer.onAdvance = [this](int32_t delta) { advances.push_back(delta); };
    observer.hasBar = hasBar;
    return observer;
  }
};

TEST_F(Extraction, MainProgramIsDecodedAndEntriesAreCopiedVerbatimWithTheirTimes) {
  ASSERT_EQ(ExtractMain(), 0);
  EXPECT_EQ(ReadWholeFile(Out("setup.ovr")), package.entries[0].content);

  ProgressLog log;
  ScopedProgressObserver observer(log.Observer(true));
  ASSERT_EQ(ExtractAll(), 0);

  int32_t total = 0;
  std::vector<int32_t> sizes;
  for (size_t i = 0; i < package.entries.size(); ++i) {
    const fs::path path = Out(package.entries[i].name);
    int64_t accessed = 0, modified = 0;
    ASSERT_TRUE(ReadFileTimes(path, accessed, modified)) << path;
    EXPECT_EQ(modified, package.entries[i].time) << path;
    EXPECT_EQ(accessed, package.entries[i].time) << path;
    EXPECT_EQ(ReadWholeFile(path), package.stored[i]) << path;
    sizes.push_back(static_cast<int32_t>(package.stored[i].size()));
    total += sizes.back();
  }
  EXPECT_EQ(log.totals, std::vector<int32_t>{total});
  EXPECT_EQ(log.advances, sizes);
}

TEST_F(Extraction, WithoutABarOnlyTheTotalIsRecorded) {
  ProgressLog log;
  ScopedProgressObserver observer(log.Observer(false));
  ASSERT_EQ(ExtractAll(), 0);
  EXPECT_EQ(log.totals.size(), 1u);
  EXPECT_TRUE(log.advances.empty());
  EXPECT_EQ(OutCount(), package.entries.size());
}

TEST_F(Extraction, EmptyTableSetsATotalOfZero) {
  archive.entries.clear();
  ProgressLog log;
  ScopedProgressObserver observer(log.Observer(true));
  EXPECT_EQ(ExtractAll(), 0);
  EXPECT_EQ(log.totals, std::vector<int32_t>{0});
  EXPECT_EQ(OutCount(), 0u);
}

TEST_F(Extraction, ZeroLengthEntryGivesAnEmptyFileWithItsTime) {
  archive.entries = {{L"empty.txt", package.offsets[1], 0, 1234567890}};
  ProgressLog log;
  ScopedProgressObserver observer(log.Observer(true));
  ASSERT_EQ(ExtractAll(), 0);
  EXPECT_TRUE(ReadWholeFile(Out("empty.txt")).empty());
  int64_t accessed = 0, modified = 0;
  ASSERT_TRUE(ReadFileTimes(Out("empty.txt"), accessed, modified));
  EXPECT_EQ(modified, 1234567890);
  for (int32_t delta : log.advances) EXPECT_EQ(delta, 0);
}

TEST_F(Extraction, EntryReachingPastTheFileEndIsZeroFilled) {
  const auto size = static_cast<uint32_t>(packageBytes.size());
  archive.entries = {{L"tail.bin", size - 3, 8, 0}};
  ASSERT_EQ(ExtractAll(), 0);
  Bytes expected(packageBytes.end() - 3, packageBytes.end());
  expected.resize(8, 0);
  EXPECT_EQ(ReadWholeFile(Out("tail.bin")), expected);
}

TEST_F(Extraction, ExistingFilesAreTruncatedAndRepeatedNamesOverwrite) {
  WriteWholeFile(Out("setup.ovr"), Bytes(100000, 'x'));
  WriteWholeFile(Out("same.bin"), Bytes(100000, 'x'));
  archive.entries = {{L"same.bin", package.offsets[1], static_cast<uint32_t>(package.stored[1].size()), 0},
                     {L"same.bin", package.offsets[2], static_cast<uint32_t>(package.stored[2].size()), 0}};
  ASSERT_EQ(ExtractMain(), 0);
  ASSERT_EQ(ExtractAll(), 0);
  EXPECT_EQ(ReadWholeFile(Out("setup.ovr")), package.entries[0].content);
  EXPECT_EQ(ReadWholeFile(Out("same.bin")), package.stored[2]);
}

TEST_F(Extraction, MissingTargetFolder) {
  CFolder missing;
  EXPECT_FALSE(missing.Hold(OutWide("missing").c_str()));
  EXPECT_EQ(missing.LastError(), 2u);
  EXPECT_EQ(archive.ExtractMain(missing, L"setup.ovr"), 6);
  EXPECT_EQ(archive.ExtractAll(missing), 6);
  EXPECT_EQ(OutCount(), 0u);
}

TEST_F(Extraction, RegionRunningFarPastTheFileEndIsRefusedBeforeAnythingIsAllocated) {
  const auto size = static_cast<uint32_t>(packageBytes.size());
  const struct {
    const char* what;
    uint32_t offset, length;
    int32_t result;
  } cases[] = {
      {"ends at the file end", size - 8, 8, 0},
      {"runs as far past the end as the file is long", size - 8, size + 8, 0},
      {"runs one byte further", size - 8, size + 9, 1006},
      {"starts past the end", 2 * size, 1, 1006},
      {"nearly 4 GiB", 0, 0xFFFFFFF0u, 1006},
  };
  for (const auto& c : cases) {
    archive.entries = {{L"region.bin", c.offset, c.length, 0}};
    EXPECT_EQ(ExtractAll(), c.result) << c.what;
    EXPECT_EQ(fs::exists(Out("region.bin")), c.result == 0) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(fs::file_size(Out("region.bin")), c.length) << c.what;
      fs::remove(Out("region.bin"));
    }
    // The main program's region is held to the same rule.
    archive.mainOffset = c.offset;
    archive.mainLength = c.length;
    if (c.result != 0) {
      EXPECT_EQ(ExtractMain(), 1006) << c.what;
    }
  }
}

// A link planted where an entry goes is never written through: its target stays as it was,
// and a dangling one creates nothing outside the folder. (On Windows the same holds for
// symbolic links and junctions, which the relative open sees as reparse points.)
TEST_F(Extraction, LinksInTheTargetFolderAreNeverFollowed) {
  const fs::path outside = scratch.path() / "outside.txt";
  WriteWholeFile(outside, Bytes(10, 'o'));
  std::error_code error;
  fs::create_symlink(outside, Out("link.bin"), error);
  fs::create_symlink(scratch.path() / "created-outside.txt", Out("dangling.bin"), error);
  if (error || !fs::is_symlink(Out("link.bin"))) GTEST_SKIP() << "no symbolic links here";

  const uint32_t length = static_cast<uint32_t>(package.stored[1].size());
  for (const wchar_t* name : {L"link.bin", L"dangling.bin"}) {
    archive.entries = {{name, package.offsets[1], length, 0}};
    EXPECT_EQ(ExtractAll(), kErrReparsePoint) << fs::path(name);
  }
  archive.mainOffset = package.offsets[0];
  archive.mainLength = static_cast<uint32_t>(package.stored[0].size());
  EXPECT_EQ(archive.ExtractMain(out, L"link.bin"), kErrReparsePoint);
  EXPECT_EQ(ReadWholeFile(outside), Bytes(10, 'o'));
  EXPECT_FALSE(fs::exists(scratch.path() / "created-outside.txt"));
  EXPECT_TRUE(fs::is_symlink(Out("link.bin"))) << "a refused link is left alone";
}

TEST_F(Extraction, MainProgramThatCannotBeDecodedWritesNothing) {
  struct Location {
    const char* what;
    uint32_t offset, length;
  };
  const Location cases[] = {
      {"no CMDP", 0, 0},
      {"not a record", 0, 512},
      {"record cut short", package.offsets[0], 30},
      {"beyond the 2 GiB positions", 0x80000000u, 100},
  };
  for (const Location& c : cases) {
    archive.mainOffset = c.offset;
    archive.mainLength = c.length;
    EXPECT_EQ(ExtractMain(), 1006) << c.what;
    EXPECT_FALSE(fs::exists(Out("setup.ovr"))) << c.what;
  }
}

TEST_F(Extraction, EntryOffsetBeyondTheFilePositionsIsRefused) {
  archive.entries = {{L"far.bin", 0x80000000u, 10, 0}};
  EXPECT_EQ(ExtractAll(), 1006);
  EXPECT_EQ(OutCount(), 0u);
}

TEST_F(Extraction, NameThatIsNotBareStopsTheExtractionBeforeWritingIt) {
  const wchar_t* const names[] = {L"",        L".",         L"..",          L"..\\escape.txt",
                                  L"../escape.txt", L"sub\\x.txt", L"C:escape.txt", L"file.txt:stream",
                                  L"\\rooted.txt", L"/rooted.txt"};
  const uint32_t length = static_cast<uint32_t>(package.stored[1].size());
  for (const wchar_t* name : names) {
    archive.entries = {{L"first.bin", package.offsets[1], length, 0},
                       {name, package.offsets[1], length, 0},
                       {L"third.bin", package.offsets[1], length, 0}};
    EXPECT_EQ(ExtractAll(), 123) << fs::path(name).string();
    EXPECT_TRUE(fs::exists(Out("first.bin")));
    EXPECT_EQ(OutCount(), 1u) << fs::path(name).string();
    fs::remove(Out("first.bin"));
  }
  // Nothing appeared beside the target folder either.
  EXPECT_EQ(scratch.FileCount(), 2u);
}

}  // namespace

namespace {

// Entries are copied in bounded chunks: one of several chunks arrives whole, byte for byte, and
// one reaching past the file's end is zero-filled across a chunk boundary.
TEST(ChunkedExtraction, LargeEntriesArriveWholeAndTheTailPastTheEndIsZeros) {
  ScratchFolder scratch;
  TestPackage package;
  package.entries = {{"setup.exe", Bytes(100, 'x'), 0},
                     {"large.bin", RandomBytes(2621440 + 123, 7), 1700000000}};
  const Bytes bytes = package.Build();
  WriteWholeFile(scratch.path() / "package.exe", bytes);
  fs::create_directory(scratch.path() / "out");
  CFolder out;
  ASSERT_TRUE(out.Hold(scratch.Wide("out").c_str()));
  SfxArchive archive;
  ASSERT_EQ(archive.Open(scratch.Wide("package.exe").c_str()), 0);
  ProgressLog log;
  {
    ScopedProgressObserver observer(log.Observer(true));
    ASSERT_EQ(archive.ExtractAll(out), 0);
  }
  EXPECT_EQ(ReadWholeFile(scratch.path() / "out" / "large.bin"), package.stored[1]);
  // The bar moves with each chunk of the large entry, and by its length in all.
  const auto small = static_cast<int32_t>(package.stored[0].size());
  const auto large = static_cast<int32_t>(package.stored[1].size());
  ASSERT_LT(large, 3 << 20);
  EXPECT_EQ(log.totals, std::vector<int32_t>{small + large});
  EXPECT_EQ(log.advances,
            (std::vector<int32_t>{small, 1 << 20, 1 << 20, large - (2 << 20)}));

  const auto size = static_cast<uint32_t>(bytes.size());
  archive.entries = {{L"tail.bin", size - 10, (1u << 20) + 20, 0}};
  ASSERT_EQ(archive.ExtractAll(out), 0);
  Bytes expected(bytes.end() - 10, bytes.end());
  expected.resize((1u << 20) + 20, 0);
  EXPECT_EQ(ReadWholeFile(scratch.path() / "out" / "tail.bin"), expected);
}

}  // namespace
