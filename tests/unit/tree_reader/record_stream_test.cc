// The streaming record decoder: real records (one-call and streamed writers, and payloads made by
// zlib and the LZMA SDK directly) decode to their input through a record that lies inside a
// larger file; every way a record can be wrong is refused with its code; a small record never
// costs the dictionary its properties name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "io/lzma_allocator.h"
#include "io/package_record.h"
#include "io/record_stream.h"
#include "unit/io/io_test_util.h"

namespace {

using io_test::Bytes;

// Keeps what it is given; refuses once more than `limit` bytes would be kept.
class CollectOutput final : public PackerOutput {
 public:
  explicit CollectOutput(size_t limit = SIZE_MAX) : limit_(limit) {}
  bool Write(const uint8_t* data, size_t length) override {
    if (length > limit_ - bytes.size()) return false;
    bytes.insert(bytes.end(), data, data + length);
    largestWrite = std::max(largestWrite, length);
    return true;
  }
  Bytes bytes;
  size_t largestWrite = 0;

 private:
  size_t limit_;
};

constexpr uint32_t kLead = 13;  // bytes before the record in the file
const Bytes kBlock = Text("a key-0 block follows the payload and is never read as payload");

// The record at kLead in a file that goes on past it with a block; the region is the record and
// its block, as the bootstrapper lays them down.
ResultCode DecodeInFile(const Bytes& record, Bytes& out, uint32_t* unpacked = nullptr,
                        uint32_t regionLength = UINT32_MAX) {
  const Bytes file = Concat({Bytes(kLead, 0xEE), record, kBlock});
  CMFile view;
  view.Open(file.data(), static_cast<uint32_t>(file.size()));
  if (regionLength == UINT32_MAX) regionLength = static_cast<uint32_t>(record.size() + kBlock.size());
  CollectOutput output;
  const ResultCode result = DecodeRecordStream(view, kLead, regionLength, output, unpacked);
  out = output.bytes;
  return result;
}

Bytes OneCallRecord(PackageCodec codec, const Bytes& data) {
  Bytes record;
  EXPECT_EQ(kOk, WritePackageRecord(codec, data.data(), static_cast<uint32_t>(data.size()), record));
  return record;
}

class BytesInput final : public PackerInput {
 public:
  explicit BytesInput(const Bytes& bytes) : bytes_(bytes) {}
  bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
    count = std::min(capacity, bytes_.size() - done_);
    std::memcpy(buffer, bytes_.data() + done_, count);
    done_ += count;
    return true;
  }

 private:
  const Bytes& bytes_;
  size_t done_ = 0;
};

Bytes StreamedRecord(PackageCodec codec, const Bytes& data) {
  BytesInput input(data);
  RecordPieces pieces;
  EXPECT_EQ(kOk, WriteStreamedRecord(codec, input, static_cast<uint32_t>(data.size()), pieces));
  Bytes all;
  for (const auto& piece : pieces) Append(all, piece);
  return all;
}

Bytes Mixed(size_t length, uint32_t seed) {
  Bytes bytes = ProgramLikeBytes(length / 2, seed);
  Append(bytes, RandomBytes(length - length / 2, seed));
  return bytes;
}

const char* kZlib = PackageRecord::kMagicZlib;
const char* kLzma = PackageRecord::kMagicLzma;

TEST(DecodeRecordStream, RecordsDecodeToTheirInput) {
  const Bytes big = Mixed(700000, 3);  // many payload buffers, and for LZMA a window that wraps
  const Bytes text = TextLikeBytes(200000, 4);
  const struct {
    const char* what;
    Bytes record;
    Bytes data;
  } cases[] = {
      {"zlib, empty", OneCallRecord(PackageCodec::Zlib, {}), {}},
      {"zlib, one byte", OneCallRecord(PackageCodec::Zlib, {7}), {7}},
      {"zlib, text", OneCallRecord(PackageCodec::Zlib, text), text},
      {"zlib, streamed, mixed", StreamedRecord(PackageCodec::Zlib, big), big},
      {"LZMA, empty", OneCallRecord(PackageCodec::Lzma, {}), {}},
      {"LZMA, one byte", OneCallRecord(PackageCodec::Lzma, {7}), {7}},
      {"LZMA, text", OneCallRecord(PackageCodec::Lzma, text), text},
      {"LZMA, streamed, mixed", StreamedRecord(PackageCodec::Lzma, big), big},
      // A 64 KiB dictionary under 700 KB of output: the decoder's window wraps many times.
      {"LZMA, small dictionary", io_test::RecordBytes(kLzma, 700000, io_test::LzmaPayload(big)),
       big},
      {"LZMA, long runs across the window's end",
       io_test::RecordBytes(kLzma, 300000, io_test::LzmaPayload(Bytes(300000, 'x'))),
       Bytes(300000, 'x')},
      {"zlib by zlib itself, level 1",
       io_test::RecordBytes(kZlib, 200000, io_test::ZlibStream(text, 1)), text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    uint32_t unpacked = 12345;
    ASSERT_EQ(kOk, DecodeInFile(c.record, out, &unpacked));
    EXPECT_EQ(c.data.size(), unpacked);
    EXPECT_TRUE(out == c.data);
  }
}

TEST(DecodeRecordStream, OutputComesInBoundedPieces) {
  const Bytes data = TextLikeBytes(1 << 20, 5);
  for (PackageCodec codec : {PackageCodec::Zlib, PackageCodec::Lzma}) {
    const Bytes record = OneCallRecord(codec, data);
    CMFile view;
    view.Open(record.data(), static_cast<uint32_t>(record.size()));
    CollectOutput output;
    ASSERT_EQ(kOk, DecodeRecordStream(view, 0, static_cast<uint32_t>(record.size()), output));
    EXPECT_TRUE(output.bytes == data);
    EXPECT_LE(output.largestWrite, size_t{64} << 10);
  }
}

// A memory view whose reads fail as a failing disk's do once `failAt` bytes were read.
class FailingFile final : public CGenFile {
 public:
  FailingFile(const Bytes& bytes, uint32_t failAt) : bytes_(bytes), failAt_(failAt) {}
  bool Read(void* destination, uint32_t length, uint32_t* count) override {
    const uint32_t position = static_cast<uint32_t>(position_);
    const uint32_t n = std::min(length, failAt_ > position ? failAt_ - position : 0);
    std::memcpy(destination, bytes_.data() + position, n);
    position_ += static_cast<int32_t>(n);
    if (count != nullptr) *count = n;
    readReachedEnd_ = false;
    return n == length;
  }
  bool Write(const void*, uint32_t, uint32_t*) override { return false; }
  uint8_t* ReadBlock(uint32_t) override { return nullptr; }
  void ReleaseBlock(uint8_t*) override {}
  int32_t Seek(int32_t offset, int origin) override {
    if (origin != kSeekBegin) return -1;
    position_ = offset;
    return offset;
  }
  void Close() override {}

 private:
  const Bytes& bytes_;
  uint32_t failAt_;
};

TEST(DecodeRecordStream, FaultyRecordsAreRefused) {
  const Bytes data = TextLikeBytes(150000, 6);
  const Bytes zlib = OneCallRecord(PackageCodec::Zlib, data);
  const Bytes lzma = OneCallRecord(PackageCodec::Lzma, data);
  const Bytes zlibPayload(zlib.begin() + 24, zlib.end());
  const Bytes lzmaPayload(lzma.begin() + 24, lzma.end());
  const uint32_t size = static_cast<uint32_t>(data.size());
  auto withByte = [](Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  auto cut = [](const Bytes& bytes, size_t drop) {
    return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(drop));
  };
  const struct {
    const char* what;
    Bytes record;
    ResultCode expected;
  } cases[] = {
      {"an unknown magic", withByte(zlib, 15, 'X'), kResultBadRecord},
      {"zlib: one byte more claimed", io_test::RecordBytes(kZlib, size + 1, zlibPayload),
       kResultBadRecord},
      {"zlib: one byte fewer claimed", io_test::RecordBytes(kZlib, size - 1, zlibPayload),
       kResultBadRecord},
      {"zlib: payload cut short", io_test::RecordBytes(kZlib, size, cut(zlibPayload, 9)),
       kResultBadRecord},
      {"zlib: a byte after the stream", io_test::RecordBytes(kZlib, size, Concat({zlibPayload, {0}})),
       kResultBadRecord},
      {"zlib: a corrupted header byte", withByte(zlib, 24, 0x77), kResultBadRecord},
      {"zlib: a corrupted checksum", withByte(zlib, zlib.size() - 1, zlib.back() ^ 1),
       kResultBadRecord},
      {"LZMA: one byte more claimed", io_test::RecordBytes(kLzma, size + 1, lzmaPayload),
       kResultBadRecord},
      {"LZMA: one byte fewer claimed", io_test::RecordBytes(kLzma, size - 1, lzmaPayload),
       kResultBadRecord},
      {"LZMA: payload cut short", io_test::RecordBytes(kLzma, size, cut(lzmaPayload, 9)),
       kResultBadRecord},
      {"LZMA: a byte after the stream", io_test::RecordBytes(kLzma, size, Concat({lzmaPayload, {0}})),
       kResultBadRecord},
      {"LZMA: properties no decoder takes", withByte(lzma, 24, 225), kResultBadRecord},
      {"LZMA: a range coder that starts with a nonzero byte", withByte(lzma, 29, 1),
       kResultBadRecord},
      {"LZMA: fewer than 5 property bytes", io_test::RecordBytes(kLzma, 0, {0x5D, 0, 0}),
       kResultBadRecord},
      {"LZMA: an end marker where the data should end",
       io_test::RecordBytes(kLzma, size, io_test::LzmaPayload(data, /*endMark=*/true)),
       kResultBadRecord},
      {"LZMA: an end marker before the claimed size",
       io_test::RecordBytes(kLzma, size + 1, io_test::LzmaPayload(data, /*endMark=*/true)),
       kResultBadRecord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    EXPECT_EQ(c.expected, DecodeInFile(c.record, out));
  }
}

TEST(DecodeRecordStream, RegionsThatDoNotHoldTheRecordAreRefused) {
  const Bytes data = TextLikeBytes(100000, 7);
  const Bytes record = OneCallRecord(PackageCodec::Lzma, data);
  const uint32_t recordSize = static_cast<uint32_t>(record.size());
  Bytes out;
  // The region is the header and less than the payload.
  EXPECT_EQ(kResultBadRecord, DecodeInFile(record, out, nullptr, recordSize - 1));
  EXPECT_EQ(kResultBadRecord, DecodeInFile(record, out, nullptr, 23));
  // The region runs past the file's end: the missing bytes are a read fault, never zeros.
  {
    const Bytes truncated(record.begin(), record.end() - 100);
    CMFile view;
    view.Open(truncated.data(), static_cast<uint32_t>(truncated.size()));
    CollectOutput output;
    EXPECT_EQ(kErrReadFault, DecodeRecordStream(view, 0, recordSize, output));
  }
  // Past the file's end before the header.
  {
    CMFile view;
    view.Open(record.data(), recordSize);
    CollectOutput output;
    EXPECT_EQ(kErrReadFault, DecodeRecordStream(view, recordSize - 10, 100, output));
  }
  // A read error halfway through the payload.
  {
    FailingFile failing(record, recordSize / 2);
    CollectOutput output;
    EXPECT_EQ(kErrReadFault, DecodeRecordStream(failing, 0, recordSize, output));
  }
}

TEST(DecodeRecordStream, AnOutputThatRefusesStopsTheDecoding) {
  const Bytes data = TextLikeBytes(300000, 8);
  for (PackageCodec codec : {PackageCodec::Zlib, PackageCodec::Lzma}) {
    const Bytes record = OneCallRecord(codec, data);
    CMFile view;
    view.Open(record.data(), static_cast<uint32_t>(record.size()));
    CollectOutput output(100000);
    uint32_t unpacked = 0;
    EXPECT_EQ(kErrWriteFault,
              DecodeRecordStream(view, 0, static_cast<uint32_t>(record.size()), output, &unpacked));
    EXPECT_EQ(data.size(), unpacked);  // known before the first byte came out
    EXPECT_LE(output.bytes.size(), 100000u);
  }
}

// Swaps the LZMA allocator for one that records the largest request, and fails every request
// from `failFrom` bytes up; the previous allocator comes back at the end of the scope.
class ScopedLzmaAllocatorProbe {
 public:
  explicit ScopedLzmaAllocatorProbe(size_t failFrom = SIZE_MAX) {
    saved_ = g_lzmaAllocator;
    failFrom_ = failFrom;
    largest_ = 0;
    g_lzmaAllocator.Alloc = [](void* self, size_t size) -> void* {
      largest_ = std::max(largest_, size);
      return size >= failFrom_ ? nullptr : saved_.Alloc(self, size);
    };
  }
  ~ScopedLzmaAllocatorProbe() { g_lzmaAllocator = saved_; }
  ScopedLzmaAllocatorProbe(const ScopedLzmaAllocatorProbe&) = delete;
  ScopedLzmaAllocatorProbe& operator=(const ScopedLzmaAllocatorProbe&) = delete;
  size_t largest() const { return largest_; }

 private:
  static inline ISzAlloc saved_;
  static inline size_t failFrom_;
  static inline size_t largest_;
};

// A record whose properties claim a 16 MiB dictionary (the decoder reads them as they are, so
// the stream decodes the same).
Bytes SmallRecordClaimingABigDictionary(const Bytes& data) {
  Bytes record = OneCallRecord(PackageCodec::Lzma, data);
  PutU32(record, 24 + 1, 1u << 24);
  return record;
}

TEST(DecodeRecordStream, ASmallRecordNeverCostsTheDictionaryItsPropertiesName) {
  const Bytes data = TextLikeBytes(1024, 9);
  const Bytes record = SmallRecordClaimingABigDictionary(data);
  Bytes out;
  ScopedLzmaAllocatorProbe probe;
  ASSERT_EQ(kOk, DecodeInFile(record, out));
  EXPECT_TRUE(out == data);
  // The probabilities (about 16 KiB for lc 3) and a window of the record's 1 KiB.
  EXPECT_LT(probe.largest(), size_t{64} << 10);
}

TEST(DecodeRecordStream, MemoryRunningShortIsCode8) {
  const Bytes data = TextLikeBytes(200000, 10);
  const Bytes record = OneCallRecord(PackageCodec::Lzma, data);
  for (size_t failFrom : {size_t{1}, size_t{100000}}) {  // the probabilities, the window
    SCOPED_TRACE(failFrom);
    Bytes out;
    ScopedLzmaAllocatorProbe probe(failFrom);
    EXPECT_EQ(kErrNotEnoughMemory, DecodeInFile(record, out));
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
