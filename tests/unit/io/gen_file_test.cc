#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "io/file_system.h"
#include "io/gen_file.h"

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
