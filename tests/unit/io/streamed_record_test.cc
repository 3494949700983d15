// The streamed record writer against the one-call writer: the same bytes whatever the sizes of
// the input's reads, the encoder's input chunks and the output pieces, and no record at all when
// the input fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "io/package_record.h"
#include "io_test_util.h"

namespace {

using io_test::Bytes;

// Hands out `bytes` in reads of at most `piece` bytes; with `failAt` set, the read that would
// pass that offset fails, and with `endAt` set, the input ends there.
class BytesInput final : public PackerInput {
 public:
  BytesInput(const Bytes& bytes, size_t piece, size_t failAt = SIZE_MAX, size_t endAt = SIZE_MAX)
      : bytes_(bytes), piece_(piece), failAt_(failAt), end_(std::min(endAt, bytes.size())) {}
  bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
    count = std::min({capacity, piece_, end_ - done_});
    if (done_ + count > failAt_) return false;
    std::memcpy(buffer, bytes_.data() + done_, count);
    done_ += count;
    return true;
  }

 private:
  const Bytes& bytes_;
  size_t piece_, failAt_, end_, done_ = 0;
};

Bytes Joined(const RecordPieces& pieces) {
  Bytes all;
  for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

Bytes OneCall(PackageCodec codec, const Bytes& input) {
  Bytes record;
  EXPECT_EQ(kOk, WritePackageRecord(codec, input.data(), static_cast<uint32_t>(input.size()),
                                    record));
  return record;
}

Bytes Mixed(size_t length, uint32_t seed) {
  Bytes bytes = TextLikeBytes(length / 2, seed);
  Append(bytes, RandomBytes(length - length / 2, seed));
  return bytes;
}

constexpr size_t kZlibChunk = 256 * 1024;  // the zlib encoder's input chunk
constexpr size_t kPiece = 1 << 20;         // a record piece

TEST(WriteStreamedRecord, EqualsTheOneCallRecord) {
  const struct {
    PackageCodec codec;
    Bytes input;
    size_t readPiece;
  } cases[] = {
      {PackageCodec::Zlib, {}, 4096},
      {PackageCodec::Zlib, {7}, 4096},
      {PackageCodec::Zlib, TextLikeBytes(kZlibChunk - 1, 1), 1000},
      {PackageCodec::Zlib, TextLikeBytes(kZlibChunk, 2), 1000},
      {PackageCodec::Zlib, Mixed(kZlibChunk + 1, 3), 65536},
      {PackageCodec::Zlib, Mixed(3 * kZlibChunk - 300, 4), 777},
      // The payload crosses from the first piece into the second.
      {PackageCodec::Zlib, RandomBytes(kPiece + 1, 5), SIZE_MAX},
      {PackageCodec::Lzma, {}, 4096},
      {PackageCodec::Lzma, {7}, 4096},
      {PackageCodec::Lzma, ProgramLikeBytes(100000, 6), 777},
      {PackageCodec::Lzma, Mixed(300000, 7), 1},
      {PackageCodec::Lzma, RandomBytes(kPiece + 1, 8), SIZE_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.codec == PackageCodec::Zlib ? "zlib " : "LZMA ")
                                    << c.input.size() << " bytes in reads of " << c.readPiece);
    BytesInput input(c.input, c.readPiece);
    RecordPieces pieces;
    ASSERT_EQ(kOk, WriteStreamedRecord(c.codec, input, static_cast<uint32_t>(c.input.size()),
                                       pieces));
    EXPECT_TRUE(Joined(pieces) == OneCall(c.codec, c.input));
    for (const auto& piece : pieces) EXPECT_LE(piece.size(), kPiece);
  }
}

// An input longer than the length given is read only up to it.
TEST(WriteStreamedRecord, StopsAtTheLengthGiven) {
  const Bytes input = ProgramLikeBytes(50000, 10);
  const Bytes first(input.begin(), input.begin() + 30000);
  for (PackageCodec codec : {PackageCodec::Zlib, PackageCodec::Lzma}) {
    BytesInput source(input, 4096);
    RecordPieces pieces;
    ASSERT_EQ(kOk, WriteStreamedRecord(codec, source, 30000, pieces));
    EXPECT_TRUE(Joined(pieces) == OneCall(codec, first));
  }
}

TEST(WriteStreamedRecord, AnInputThatFailsOrEndsEarlyGivesNoRecord) {
  const Bytes input = Mixed(600000, 11);
  const struct {
    const char* name;
    size_t failAt, endAt;
  } cases[] = {
      {"fails at once", 0, SIZE_MAX},
      {"fails in the middle", 400000, SIZE_MAX},
      {"fails at the last byte", input.size() - 1, SIZE_MAX},
      {"ends in the middle", SIZE_MAX, 400000},
      {"ends one byte short", SIZE_MAX, input.size() - 1},
  };
  for (PackageCodec codec : {PackageCodec::Zlib, PackageCodec::Lzma}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(codec) << ": " << c.name);
      BytesInput source(input, 65536, c.failAt, c.endAt);
      RecordPieces pieces = {{1, 2, 3}};
      EXPECT_EQ(kRecordInputFailed,
                WriteStreamedRecord(codec, source, static_cast<uint32_t>(input.size()), pieces));
      EXPECT_TRUE(pieces.empty());
    }
  }
}

TEST(WriteStreamedRecord, RejectsAnUnknownCodec) {
  const Bytes input = {1};
  BytesInput source(input, 1);
  RecordPieces pieces = {{1, 2, 3}};
  EXPECT_EQ(kResultBadRecord, WriteStreamedRecord(static_cast<PackageCodec>(9), source, 1, pieces));
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
