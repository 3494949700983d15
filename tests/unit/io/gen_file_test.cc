#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "io/file_copy.h"
#include "io/file_system.h"
#include "io/gen_file.h"
#include "io_test_util.h"

namespace {

struct LittleEndianCase {
  std::vector<uint8_t> bytes;
  uint16_t u16;
  uint32_t u32;
  bool complete32;
};

TEST(ReadLittleEndian, AssemblesLowByteFirstAndCountsMissingBytesAsZero) {
  const LittleEndianCase cases[] = {
      {{0x01, 0x02, 0x03, 0x04}, 0x0201, 0x04030201, true},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x55}, 0xFFFF, 0xFFFFFFFF, true},
      {{0x01, 0x02, 0x03}, 0x0201, 0x00030201, false},
      {{0xAB}, 0x00AB, 0x000000AB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    CMFile file;
    ASSERT_TRUE(file.Open(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
    EXPECT_EQ(c.u16, ReadU16(file));
    file.Seek(0, kSeekBegin);
    EXPECT_EQ(c.u32, ReadU32(file));
    file.Seek(0, kSeekBegin);
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(c.complete32, ReadU32Checked(file, value));
    EXPECT_EQ(c.u32, value);
  }
}

TEST(ReadLittleEndian, ClosedFileReadsAsZero) {
  CMFile file;
  uint32_t value = 7;
  EXPECT_EQ(0u, ReadU32(file));
  EXPECT_FALSE(ReadU32Checked(file, value));
  EXPECT_EQ(0u, value);
}

// A source of `available` bytes (i % 251) whose reads stop there: at its end, or with a read
// error, as a failing disk or a network share that went away would.
class StoppingSource final : public CGenFile {
 public:
  StoppingSource(uint32_t available, bool failsThere) : available_(available) {
    failsThere_ = failsThere;
  }
  bool Read(void* destination, uint32_t length, uint32_t* count) override {
    const uint32_t left = available_ - static_cast<uint32_t>(position_);
    const uint32_t n = length < left ? length : left;
    for (uint32_t i = 0; i < n; ++i) {
      static_cast<uint8_t*>(destination)[i] = static_cast<uint8_t>((static_cast<uint32_t>(position_) + i) % 251);
    }
    position_ += static_cast<int32_t>(n);
    if (count != nullptr) *count = n;
    readReachedEnd_ = n == length || !failsThere_;
    return n == length;
  }
  bool Write(const void*, uint32_t, uint32_t*) override { return false; }
  uint8_t* ReadBlock(uint32_t) override { return nullptr; }
  void ReleaseBlock(uint8_t*) override {}
  int32_t Seek(int32_t, int) override { return -1; }
  void Close() override {}

 private:
  uint32_t available_;
  bool failsThere_;
};

TEST(CopyFileBytes, OnlyTheEndOfTheSourceIsZeroFilledNeverAReadError) {
  constexpr uint32_t kMiB = 1u << 20;
  const struct {
    const char* name;
    uint32_t available;
    bool failsThere;
    ShortSource shortSource;
    CopyResult expected;
  } cases[] = {
      {"whole source", 3 * kMiB, false, ShortSource::Fails, CopyResult::Copied},
      {"end in the second chunk, zero-filled", kMiB + 5, false, ShortSource::ZeroFilled,
       CopyResult::Copied},
      {"end in the second chunk, refused", kMiB + 5, false, ShortSource::Fails,
       CopyResult::SourceShort},
      {"error in the second chunk", kMiB + 5, true, ShortSource::ZeroFilled,
       CopyResult::ReadFailed},
      {"error at a chunk boundary", kMiB, true, ShortSource::ZeroFilled, CopyResult::ReadFailed},
      {"error in the first byte", 0, true, ShortSource::Fails, CopyResult::ReadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    const std::wstring path = dir.File(L"copy.bin");
    CUFile target;
    ASSERT_TRUE(target.Create(path.c_str()));
    StoppingSource source(c.available, c.failsThere);
    uint32_t reported = 0;
    EXPECT_EQ(c.expected, CopyFileBytes(source, target, 2 * kMiB + 3, c.shortSource,
                                        [&](uint32_t part) { reported += part; }));
    target.Close();
    if (c.expected != CopyResult::Copied) {
      EXPECT_LT(reported, 2 * kMiB + 3) << "a failed copy never reports every byte written";
      continue;
    }
    EXPECT_EQ(2 * kMiB + 3, reported);
    std::error_code error;
    ASSERT_EQ(2 * kMiB + 3, std::filesystem::file_size(dir.Path("copy.bin"), error));
  }
}

TEST(Win32CodeFromErrno, MapsEverySymbolicErrorOfTheTable) {
  const struct {
    int error;
    uint32_t code;
  } cases[] = {
      {ENOENT, 2},   {E2BIG, 10},  {ENOEXEC, 11}, {EBADF, 6},     {ECHILD, 128},  {EAGAIN, 89},
      {ENOMEM, 8},   {EACCES, 5},  {EEXIST, 183}, {EXDEV, 17},    {ENODEV, 15},   {ENOTDIR, 3},
      {EINVAL, 87},  {EMFILE, 4},  {ENOSPC, 112}, {EPIPE, 109},   {ENOTEMPTY, 145},
      {0, 120},      {EIO, 120},   {ERANGE, 120}, {-1, 120},      {100000, 120},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, Win32CodeFromErrno(c.error)) << "errno " << c.error;
  }
}

}  // namespace
