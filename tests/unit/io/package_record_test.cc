/*
 * Tests the package record reader, its size peek and the one-call writer. As these tests build it,
 * a record is a 16-byte magic that picks zlib or LZMA, then the unpacked size at offset 16, the
 * packed size at 20 and the payload from 24. Records come from the io_test helpers and are read
 * through memory views or a disk file. The tests check which result code each kind of damage
 * gives, and whether the reader leaves or resets its out values.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "io/gen_file.h"
#include "io/package_record.h"
#include "io_test_util.h"

namespace {

using io_test::Bytes;
using io_test::RecordBytes;

// The two magics differ only in their final byte, offset 15.
constexpr const char* kZlib = "QVRsetupFPkgFile";
constexpr const char* kLzma = "QVRsetupFPkgFil3";

struct Decoded {
  ResultCode result;
  std::unique_ptr<uint8_t[]> out;
  uint32_t length;
};

// Reads a record from a read-only view over `bytes`; the out values start as markers so that
// a test can tell whether the reader touched them.
Decoded Read(const Bytes& bytes, uint8_t* marker = nullptr) {
  // Supplies a non-null pointer for an empty record, since CMFile::Open refuses null.
  static const uint8_t kEmpty = 0;
  CMFile view;
  // A const pointer opens a read-only view.
  EXPECT_TRUE(view.Open(bytes.empty() ? &kEmpty : bytes.data(),
                        static_cast<uint32_t>(bytes.size())));
  // The unique_ptr owns the marker, so it is freed whether or not the reader replaces it.
  Decoded d{0, std::unique_ptr<uint8_t[]>(marker), 0xFEEDu};
  d.result = ReadPackageRecord(view, d.out, d.length);
  return d;
}

class PackageRecordTest : public ::testing::Test {
 protected:
  // data_ is declared before the two streams, so it is built first; their initializers depend on
  // that order.
  const Bytes data_ = ProgramLikeBytes(6000, 11);
  const Bytes zlib_ = io_test::ZlibStream(data_);
  const Bytes lzma_ = io_test::LzmaPayload(data_);
};

TEST_F(PackageRecordTest, DecodesBothCodecs) {
  for (const Bytes& record : {RecordBytes(kZlib, 6000, zlib_), RecordBytes(kLzma, 6000, lzma_)}) {
    Decoded d = Read(record);
    ASSERT_EQ(kOk, d.result);
    ASSERT_EQ(6000u, d.length);
    EXPECT_TRUE(std::equal(data_.begin(), data_.end(), d.out.get()));
  }
}

TEST_F(PackageRecordTest, BytesAfterThePayloadAndTheViewPositionDoNotMatter) {
  Bytes record = RecordBytes(kZlib, 6000, zlib_);
  // Trailing bytes after the payload must be ignored.
  record.insert(record.end(), {'Q', 'V', 'R', 'S', 'i', 'g', 'n', 'd'});
  CMFile view;
  ASSERT_TRUE(view.Open(static_cast<const uint8_t*>(record.data()),
                        static_cast<uint32_t>(record.size())));
  // Reading still succeeds from position 100, so the reader does not depend on where the view
  // stands.
  view.Seek(100, kSeekBegin);
  std::unique_ptr<uint8_t[]> out;
  uint32_t length = 0;
  ASSERT_EQ(kOk, ReadPackageRecord(view, out, length));
  EXPECT_EQ(6000u, length);
}

// The magic decides the codec; anything else is rejected before the out values are touched.
TEST_F(PackageRecordTest, UnknownMagicLeavesTheOutValues) {
  Bytes good = RecordBytes(kZlib, 6000, zlib_);
  Bytes lastByteZ = good;
  // Offset 15 is the last magic byte, and changing it on either magic gives an unknown magic.
  lastByteZ[15] = 'X';
  Bytes lastByteL = RecordBytes(kLzma, 6000, lzma_);
  lastByteL[15] = '4';
  Bytes lowerCase = good;
  lowerCase[0] = 'q';
  // A valid LZMA magic over zlib bytes.
  Bytes codecSwapped = RecordBytes(kLzma, 6000, zlib_);
  // A 15-byte prefix and an empty record are both too short to hold the magic.
  for (const Bytes& record : {lastByteZ, lastByteL, lowerCase, Bytes(good.begin(), good.begin() + 15),
                              Bytes()}) {
    uint8_t* marker = new uint8_t[1];
    Decoded d = Read(record, marker);
    EXPECT_EQ(kResultBadRecord, d.result);
    EXPECT_EQ(marker, d.out.get());
    EXPECT_EQ(0xFEEDu, d.length);
  }
  // A known magic with the other codec's payload passes the magic test and fails to decode.
  Decoded d = Read(codecSwapped, new uint8_t[1]);
  EXPECT_EQ(kResultBadRecord, d.result);
  // Once the magic passes, a failure resets out to null, dropping the marker.
  EXPECT_EQ(nullptr, d.out);
}

TEST_F(PackageRecordTest, BadInputGivesTheRecordCodes) {
  Bytes zlibRecord = RecordBytes(kZlib, 6000, zlib_);
  Bytes lzmaRecord = RecordBytes(kLzma, 6000, lzma_);
  // Overwrites the u32 field at `at`: 16 is the unpacked size, 20 the packed size, 24 the start of
  // the payload.
  auto withField = [](Bytes record, size_t at, uint32_t value) {
    PutU32(record, at, value);
    return record;
  };
  // XOR with 0x55 always changes the byte.
  auto corrupt = [](Bytes record, size_t at) {
    record[at] ^= 0x55;
    return record;
  };
  // The packed size grows by one to cover an appended zero byte, so the payload is complete but
  // holds a byte the LZMA stream does not use.
  Bytes lzmaExtra = withField(lzmaRecord, 20, static_cast<uint32_t>(lzma_.size() + 1));
  lzmaExtra.push_back(0);
  // A truncated header gives kResultBadRecord, while a payload the view cannot supply, whether one
  // byte short or claimed at 4 GiB, gives kErrNotEnoughMemory. Offset 24 is the first zlib header
  // byte, and offsets 60 and 200 lie inside the streams. An LZMA stream without an end marker must
  // yield exactly the claimed size, so 6001 fails. A zlib stream may not run past its claim, so
  // 5999 fails.
  const struct {
    const char* name;
    Bytes record;
    ResultCode result;
  } cases[] = {
      {"only the magic", Bytes(zlibRecord.begin(), zlibRecord.begin() + 16), kResultBadRecord},
      {"unpacked size cut short", Bytes(zlibRecord.begin(), zlibRecord.begin() + 19),
       kResultBadRecord},
      {"packed size cut short", Bytes(lzmaRecord.begin(), lzmaRecord.begin() + 23),
       kResultBadRecord},
      {"payload one byte past the end", Bytes(zlibRecord.begin(), zlibRecord.end() - 1),
       kErrNotEnoughMemory},
      {"packed size of 4 GiB", withField(zlibRecord, 20, UINT32_MAX), kErrNotEnoughMemory},
      {"both sizes 4 GiB", withField(withField(lzmaRecord, 20, UINT32_MAX), 16, UINT32_MAX),
       kErrNotEnoughMemory},
      {"corrupt zlib data", corrupt(zlibRecord, 60), kResultBadRecord},
      {"corrupt zlib header", corrupt(zlibRecord, 24), kResultBadRecord},
      {"corrupt LZMA data", corrupt(lzmaRecord, 200), kResultBadRecord},
      {"invalid LZMA properties", withField(lzmaRecord, 24, 0xFFFFFFFF), kResultBadRecord},
      {"LZMA payload with a byte left over", lzmaExtra, kResultBadRecord},
      {"LZMA stream shorter than claimed", withField(lzmaRecord, 16, 6001), kResultBadRecord},
      {"zlib stream longer than claimed", withField(zlibRecord, 16, 5999), kResultBadRecord},
      {"empty zlib payload", RecordBytes(kZlib, 0, {}), kResultBadRecord},
      {"empty LZMA payload", RecordBytes(kLzma, 0, {}), kResultBadRecord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Read(c.record, new uint8_t[1]);
    EXPECT_EQ(c.result, d.result);
    // Every failure leaves out null even though a marker was handed in.
    EXPECT_EQ(nullptr, d.out);
  }
}

// A zlib stream may end before the claimed size, and so may an LZMA stream with an end marker
// (LzmaPayload's second argument). The length reported is what was actually decoded. An empty zlib
// stream succeeds, unlike the empty payloads above, which hold no stream at all.
TEST_F(PackageRecordTest, ShortStreamsSucceedWithTheirOwnLength) {
  Bytes empty = io_test::ZlibStream({});
  const struct {
    const char* name;
    Bytes record;
    uint32_t length;
  } cases[] = {
      {"zlib stream shorter than claimed", RecordBytes(kZlib, 6500, zlib_), 6000},
      {"LZMA stream with end marker shorter than claimed",
       RecordBytes(kLzma, 7000, io_test::LzmaPayload(data_, true)), 6000},
      {"empty zlib stream", RecordBytes(kZlib, 0, empty), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Read(c.record);
    ASSERT_EQ(kOk, d.result);
    EXPECT_EQ(c.length, d.length);
    ASSERT_NE(nullptr, d.out);
    EXPECT_TRUE(std::equal(data_.begin(), data_.begin() + c.length, d.out.get()));
  }
}

// A claimed size of 4 GiB is allocated as asked (without throwing) or refused with 8; either
// way the short stream inside decides the rest.
TEST_F(PackageRecordTest, AbsurdUnpackedSizeIsHandled) {
  // Claiming UINT32_MAX, the zlib reader either allocates and decodes the 6000 real bytes or fails
  // the allocation.
  Decoded z = Read(RecordBytes(kZlib, UINT32_MAX, zlib_));
  if (z.result == kOk) {
    EXPECT_EQ(6000u, z.length);
  } else {
    EXPECT_EQ(kErrNotEnoughMemory, z.result);
  }
  // This payload has no end marker, so once allocation succeeds it ends short of the claim and
  // fails as a bad record.
  Decoded l = Read(RecordBytes(kLzma, UINT32_MAX, lzma_));
  EXPECT_TRUE(l.result == kResultBadRecord || l.result == kErrNotEnoughMemory) << l.result;
}

// The claimed size is read from the header at the region's start, whatever the payload; no
// size comes out of a region that cannot hold a header or a record of another kind.
TEST_F(PackageRecordTest, PeekReadsTheClaimedSizeWithoutDecoding) {
  // Ten filler bytes, then the zlib record at offset 10, then a record claiming 0xFFFFFFF0 with a
  // 5-byte payload, 24 + 5 = 29 bytes long.
  Bytes file = Bytes(10, 'x');
  const Bytes zlib = RecordBytes(kZlib, 6000, zlib_);
  const Bytes absurd = RecordBytes(kLzma, 0xFFFFFFF0u, Bytes(5, 0));
  file.insert(file.end(), zlib.begin(), zlib.end());
  file.insert(file.end(), absurd.begin(), absurd.end());
  CMFile view;
  ASSERT_TRUE(view.Open(file.data(), static_cast<uint32_t>(file.size())));
  const auto zlibLength = static_cast<uint32_t>(zlib.size());
  const struct {
    const char* what;
    uint32_t offset, length;
    bool found;
    uint32_t size;
  } cases[] = {
      {"zlib record", 10, zlibLength, true, 6000},
      {"record claiming nearly 4 GiB", 10 + zlibLength, 29, true, 0xFFFFFFF0u},
      {"region shorter than a header", 10, 23, false, 0},
      {"not a record", 0, 40, false, 0},
      {"region far past the end", 10, 0x7FFFFFF0u, false, 0},
  };
  for (const auto& c : cases) {
    uint32_t size = 0;
    // A size is found only when the region holds a full 24-byte header with a known magic: 23
    // bytes is too short, offset 0 starts with filler, and a region reaching far past the view is
    // refused.
    EXPECT_EQ(PeekPackageRecordUnpackedSize(view, c.offset, c.length, size), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(size, c.size) << c.what;
    }
  }
}

TEST_F(PackageRecordTest, ReadsThroughADiskFile) {
  ScratchFolder dir;
  std::wstring path = dir.File(L"record.bin");
  Bytes record = RecordBytes(kLzma, 6000, lzma_);
  {
    // The scope closes the stream so the bytes are on disk before CUFile opens them.
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    // Trailing bytes after the record, as in the memory case.
    out.write("tail", 4);
  }
  CUFile file;
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  std::unique_ptr<uint8_t[]> out;
  uint32_t length = 0;
  ASSERT_EQ(kOk, ReadPackageRecord(file, out, length));
  EXPECT_TRUE(std::equal(data_.begin(), data_.end(), out.get()));
  file.Close();

  // A disk file hands out a zero-filled block for a payload cut short, which then fails to
  // decode rather than failing to be read.
  std::filesystem::resize_file(std::filesystem::path(path), record.size() - 50);
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  // The same kind of cut in a memory view gives kErrNotEnoughMemory instead, as the table above
  // shows.
  EXPECT_EQ(kResultBadRecord, ReadPackageRecord(file, out, length));
  EXPECT_EQ(nullptr, out);
}

TEST(WritePackageRecord, WritesAHeaderThatTheReaderAccepts) {
  // Empty, one-byte, compressible and random input, each tried with both codecs.
  const Bytes inputs[] = {{}, {7}, ProgramLikeBytes(100000, 2),
                          RandomBytes(70000, 3)};
  for (PackageCodec codec : {PackageCodec::Zlib, PackageCodec::Lzma}) {
    for (const Bytes& input : inputs) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(codec) << "/" << input.size());
      Bytes record;
      ASSERT_EQ(kOk, WritePackageRecord(codec, input.data(), static_cast<uint32_t>(input.size()),
                                        record));
      // Anything shorter could not hold the magic and both sizes.
      ASSERT_GE(record.size(), 24u);
      const char* magic = codec == PackageCodec::Zlib ? kZlib : kLzma;
      EXPECT_EQ(std::string(magic), std::string(record.begin(), record.begin() + 16));
      CMFile view;
      ASSERT_TRUE(view.Open(static_cast<const uint8_t*>(record.data()),
                            static_cast<uint32_t>(record.size())));
      // The unpacked size must equal the input size, and the packed size everything after the
      // 24-byte header.
      view.Seek(16, kSeekBegin);
      EXPECT_EQ(input.size(), ReadU32(view));
      EXPECT_EQ(record.size() - 24, ReadU32(view));
      if (codec == PackageCodec::Zlib) {
        // The zlib payload must start with these two fixed header bytes.
        EXPECT_EQ(Bytes({0x78, 0xDA}), Bytes(record.begin() + 24, record.begin() + 26));
      } else {
        // The first five LZMA payload bytes must be what LzmaPropertiesFor derives from the input
        // size.
        EXPECT_EQ(io_test::LzmaPropertiesFor(static_cast<uint32_t>(input.size())),
                  Bytes(record.begin() + 24, record.begin() + 29));
      }
      // Every written record must round-trip through the reader.
      Decoded d = Read(record);
      ASSERT_EQ(kOk, d.result);
      ASSERT_EQ(input.size(), d.length);
      EXPECT_TRUE(std::equal(input.begin(), input.end(), d.out.get()));
    }
  }
}

TEST(WritePackageRecord, RejectsAnUnknownCodec) {
  Bytes record = {1, 2, 3};
  const uint8_t data[1] = {0};
  // Codec 9 is no known codec, and the record that held 1, 2, 3 beforehand ends up empty.
  EXPECT_EQ(kResultBadRecord, WritePackageRecord(static_cast<PackageCodec>(9), data, 1, record));
  EXPECT_TRUE(record.empty());
}

}  // namespace
