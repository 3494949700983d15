// An entry's file changed while the builder compresses it: cut shorter, it fails with the tool's
// reason and leaves no record; grown, its record holds the length it had when opened.
#include <gtest/gtest.h>

#include <filesystem>

#include "io/package_record.h"
#include "tool_fixtures.h"
#include "tools/package/file_bytes.h"
#include "tools/package/text_convert.h"

namespace {

std::vector<uint8_t> OneCallRecord(PackageCodec codec, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> record;
  EXPECT_EQ(kOk, WritePackageRecord(codec, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                    record));
  return record;
}

TEST(FileInput, AFileCutShorterWhileReadFailsWithItsReason) {
  ScratchFolder scratch;
  const std::vector<uint8_t> bytes = TextBytes(700000, 1);
  const struct {
    uintmax_t cutTo;
    const char* reason;
  } cases[] = {
      {0, "cannot be read: it ended after 0 of its 700000 bytes"},
      {300000, "cannot be read: it ended after 300000 of its 700000 bytes"},
      {699999, "cannot be read: it ended after 699999 of its 700000 bytes"},
  };
  for (PackageCodec codec : {PackageCodec::Zlib, PackageCodec::Lzma}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(codec) << ", cut to " << c.cutTo);
      const auto path = scratch.Write("entry.txt", bytes);
      FileInput file;
      std::wstring reason;
      ASSERT_TRUE(file.Open(path.wstring(), reason));
      std::filesystem::resize_file(path, c.cutTo);
      RecordPieces record;
      EXPECT_EQ(kRecordInputFailed, WriteStreamedRecord(codec, file, file.size(), record));
      EXPECT_TRUE(record.empty());
      EXPECT_EQ(0u, WideToUtf8(file.error()).rfind(c.reason, 0)) << WideToUtf8(file.error());
    }
  }
}

TEST(FileInput, AFileGrownWhileReadGivesTheLengthItHadWhenOpened) {
  ScratchFolder scratch;
  const std::vector<uint8_t> bytes = TextBytes(500000, 2);
  for (PackageCodec codec : {PackageCodec::Zlib, PackageCodec::Lzma}) {
    const auto path = scratch.Write("entry.txt", bytes);
    FileInput file;
    std::wstring reason;
    ASSERT_TRUE(file.Open(path.wstring(), reason));
    std::filesystem::resize_file(path, 900000);
    RecordPieces record;
    ASSERT_EQ(kOk, WriteStreamedRecord(codec, file, file.size(), record));
    ASSERT_EQ(1u, record.size());
    EXPECT_TRUE(record[0] == OneCallRecord(codec, bytes));
  }
}

}  // namespace
