/*
 * Checks CMFile, which serves a caller's memory block through the same read, write, seek and block
 * calls as a disk file, mostly against the fixture's 8 bytes. The tests fix its rules. Read is
 * true only when every asked byte arrives, yet it still reports how many did. Seek never clamps.
 * ReadBlock returns pointers into the block itself and keeps the position when it fails. Writes
 * are clipped at the view's end, and a view over const bytes refuses them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "io/gen_file.h"

namespace {

class MemoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Byte i holds 0x10 + i, so a value read back names its offset: offset 6 gives 0x16.
    for (uint8_t i = 0; i < 8; ++i) block_[i] = static_cast<uint8_t>(0x10 + i);
    ASSERT_TRUE(file_.Open(block_, sizeof block_));
  }
  uint8_t block_[8];
  CMFile file_;
};

// The disk file's contract: true only when every byte arrived, the bytes that did counted.
TEST_F(MemoryFileTest, ReadNearTheEndDeliversWhatThereIsAndFails) {
  // From 6 only 8 - 6 = 2 of the 4 asked bytes remain, so the read fails with count 2 and leaves
  // the position at 8.
  EXPECT_EQ(6, file_.Seek(6, kSeekBegin));
  uint8_t out[4] = {};
  uint32_t count = 99;
  EXPECT_FALSE(file_.Read(out, 4, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(0x16, out[0]);
  EXPECT_EQ(0x17, out[1]);
  EXPECT_TRUE(file_.ReadReachedEnd());
  EXPECT_EQ(8, file_.Seek(0, kSeekCurrent));
  count = 99;
  // At the end the count is overwritten with 0 rather than left at 99.
  EXPECT_FALSE(file_.Read(out, 1, &count));
  EXPECT_EQ(0u, count);
  EXPECT_TRUE(file_.Read(out, 0, &count)) << "nothing asked, nothing missing";
}

TEST_F(MemoryFileTest, ReadBlockPointsIntoTheBlockAndChecksBounds) {
  // Each row is a start, a length, whether a pointer is expected, and the position afterwards. A
  // block must fit wholly within 0..8, so {9, 0} fails though it asks for nothing, and {1,
  // UINT32_MAX} fails rather than letting the sum wrap.
  const struct {
    int32_t position;
    uint32_t length;
    bool ok;
    int32_t after;
  } cases[] = {
      {6, 3, false, 6},           {6, 2, true, 8},          {0, 8, true, 8},
      {8, 0, true, 8},            {9, 0, false, 9},         {1, UINT32_MAX, false, 1},
      {-1, 1, false, -1},         {INT32_MAX, 2, false, INT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << "+" << c.length);
    file_.Seek(c.position, kSeekBegin);
    uint8_t* block = file_.ReadBlock(c.length);
    if (c.ok) {
      EXPECT_EQ(block_ + c.position, block);
    } else {
      EXPECT_EQ(nullptr, block);
    }
    // Success advances by the length; failure leaves the position where Seek put it.
    EXPECT_EQ(c.after, file_.Seek(0, kSeekCurrent));
    file_.ReleaseBlock(block);
  }
  // Releasing blocks that point into the caller's memory leaves that memory intact.
  EXPECT_EQ(0x10, block_[0]);
}

TEST_F(MemoryFileTest, SeekMovesWithoutBoundsAndPastTheEndReadsFail) {
  EXPECT_EQ(5, file_.Seek(5, kSeekBegin));
  EXPECT_EQ(3, file_.Seek(-2, kSeekCurrent));
  // Origin 7 is no known origin, so the position stays at 3.
  EXPECT_EQ(3, file_.Seek(1, 7));
  // Measured from the size: 8 - 2 = 6.
  EXPECT_EQ(6, file_.Seek(-2, kSeekEnd));
  EXPECT_EQ(100, file_.Seek(100, kSeekBegin));
  uint8_t byte;
  EXPECT_FALSE(file_.Read(&byte, 1));
  EXPECT_EQ(-4, file_.Seek(-4, kSeekBegin));
  EXPECT_FALSE(file_.Read(&byte, 1));
  EXPECT_EQ(nullptr, file_.ReadBlock(1));
  // Moving past the largest position wraps instead of overflowing.
  file_.Seek(INT32_MAX, kSeekBegin);
  EXPECT_EQ(INT32_MIN, file_.Seek(1, kSeekCurrent));
  EXPECT_EQ(8u, file_.GetSize());
}

TEST_F(MemoryFileTest, WriteStaysInsideTheBlock) {
  uint8_t outside[12];
  std::memset(outside, 0xEE, sizeof outside);
  CMFile view;
  // The view covers outside[2..9], leaving two guard bytes on each side.
  ASSERT_TRUE(view.Open(outside + 2, 8));
  const uint8_t data[4] = {1, 2, 3, 4};
  uint32_t count = 0;
  view.Seek(6, kSeekBegin);
  // Only 2 of the 4 bytes fit from offset 6, yet Write returns true, unlike a clipped Read.
  EXPECT_TRUE(view.Write(data, 4, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(8, view.Seek(0, kSeekCurrent));
  EXPECT_EQ(1, outside[8]);
  EXPECT_EQ(2, outside[9]);
  EXPECT_EQ(0xEE, outside[10]);
  EXPECT_EQ(0xEE, outside[11]);
  EXPECT_EQ(0xEE, outside[1]);
  // At the end nothing fits, so the write fails.
  EXPECT_FALSE(view.Write(data, 1, &count));
}

TEST(MemoryFile, ReadOnlyViewRefusesWritesAndKeepsPosition) {
  static const uint8_t kConstant[4] = {9, 8, 7, 6};
  CMFile view;
  ASSERT_TRUE(view.Open(kConstant, sizeof kConstant));
  view.Seek(1, kSeekBegin);
  uint32_t count = 42;
  const uint8_t data[2] = {0, 0};
  EXPECT_FALSE(view.Write(data, 2, &count));
  // The refusal leaves both the count and the position untouched.
  EXPECT_EQ(42u, count);
  EXPECT_EQ(1, view.Seek(0, kSeekCurrent));
  uint8_t out = 0;
  EXPECT_TRUE(view.Read(&out, 1));
  EXPECT_EQ(8, out);
}

TEST(MemoryFile, OpenAndCloseStates) {
  uint8_t block[4] = {1, 2, 3, 4};
  CMFile view;
  uint8_t out = 0;
  EXPECT_FALSE(view.Read(&out, 1));
  EXPECT_EQ(nullptr, view.ReadBlock(0));
  // Null is refused through both the writable and the const overload.
  EXPECT_FALSE(view.Open(static_cast<uint8_t*>(nullptr), 4));
  EXPECT_FALSE(view.Open(static_cast<const uint8_t*>(nullptr), 4));
  ASSERT_TRUE(view.Open(block, 4));
  // A second Open while open fails and keeps the first view's size.
  EXPECT_FALSE(view.Open(block, 2));
  EXPECT_EQ(4u, view.GetSize());
  view.Close();
  EXPECT_FALSE(view.Read(&out, 1));
  EXPECT_FALSE(view.Write(&out, 1));
  view.Close();
  ASSERT_TRUE(view.Open(block + 1, 3));
  EXPECT_TRUE(view.Read(&out, 1));
  EXPECT_EQ(2, out);
  EXPECT_EQ(3u, view.GetSize());
}

TEST(MemoryFile, EmptyViewHasNothingToRead) {
  uint8_t block[1] = {5};
  CMFile view;
  ASSERT_TRUE(view.Open(block, 0));
  uint8_t out = 0;
  EXPECT_FALSE(view.Read(&out, 1));
  // A zero-length view still hands out its start for a zero-length block.
  EXPECT_EQ(block, view.ReadBlock(0));
  EXPECT_EQ(nullptr, view.ReadBlock(1));
}

}  // namespace
