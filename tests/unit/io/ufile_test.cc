/*
 * Tests CUFile, the disk counterpart of CMFile, along with DeleteFileByPath and
 * SetFileTimesByPath, each test working in its own ScratchFolder. Files are set up and checked
 * with standard streams, so CUFile's results are compared against an independent reader and
 * writer. The tests fix its error codes and its refusal to open while already open. They also tell
 * reaching the end apart from a read error, and check the zero-filled ReadBlock, transfers larger
 * than its chunk size and non-ASCII wide paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#endif

#include "base/result_codes.h"
#include "io/file_system.h"
#include "io/gen_file.h"
#include "io_test_util.h"

namespace {

using io_test::Bytes;

// Going through std::filesystem::path lets the stream open a wide path.
void WriteFile(const std::wstring& path, const Bytes& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DiskFileTest : public ::testing::Test {
 protected:
  ScratchFolder dir_;
};

TEST_F(DiskFileTest, OpenReadOfAMissingFileOrFolderGivesFileNotFound) {
  for (const std::wstring& path : {dir_.File(L"missing.bin"), dir_.File(L"no-folder/x.bin")}) {
    CUFile file;
    EXPECT_FALSE(file.OpenRead(path.c_str()));
    // Both a missing file and a missing folder report code 2 and leave the file closed.
    EXPECT_EQ(2u, file.LastError());
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST_F(DiskFileTest, OpeningAnOpenFileFailsAndKeepsTheFirst) {
  std::wstring path = dir_.File(L"a.bin");
  WriteFile(path, {1, 2, 3});
  CUFile file;
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  // A second open, whether read or create, fails with 6 and creates nothing; the first handle
  // keeps working.
  EXPECT_FALSE(file.OpenRead(dir_.File(L"other.bin").c_str()));
  EXPECT_EQ(6u, file.LastError());
  EXPECT_FALSE(file.Create(dir_.File(L"other.bin").c_str()));
  EXPECT_EQ(6u, file.LastError());
  EXPECT_FALSE(std::filesystem::exists(dir_.File(L"other.bin")));
  uint8_t out[3] = {};
  EXPECT_TRUE(file.Read(out, 3));
  EXPECT_EQ(3, out[2]);
}

TEST_F(DiskFileTest, ClosedFileRefusesTransfersWithoutTouchingTheCount) {
  CUFile file;
  uint8_t byte = 0;
  uint32_t count = 77;
  // A closed file fails with 6 and leaves the count at 77, whereas a short read on an open file
  // sets it.
  EXPECT_FALSE(file.Read(&byte, 1, &count));
  EXPECT_EQ(6u, file.LastError());
  EXPECT_FALSE(file.Write(&byte, 1, &count));
  EXPECT_EQ(6u, file.LastError());
  EXPECT_EQ(77u, count);
  // Seek on a closed file returns -1.
  EXPECT_EQ(-1, file.Seek(0, kSeekBegin));
  file.Close();
  // Closing a file that was never opened, twice over, is harmless.
  file.Close();
}

TEST_F(DiskFileTest, ZeroByteTransfersSucceed) {
  CUFile file;
  ASSERT_TRUE(file.Create(dir_.File(L"zero.bin").c_str()));
  uint8_t byte = 0;
  uint32_t count = 5;
  // An empty write and an empty read both succeed and set the count to 0, even on an empty file.
  EXPECT_TRUE(file.Write(&byte, 0, &count));
  EXPECT_EQ(0u, count);
  count = 5;
  EXPECT_TRUE(file.Read(&byte, 0, &count));
  EXPECT_EQ(0u, count);
}

TEST_F(DiskFileTest, SizeComesFromOpenOrFromTheWrittenFile) {
  std::wstring path = dir_.File(L"size.bin");
  WriteFile(path, Bytes(1234, 0x5A));
  {
    CUFile file;
    ASSERT_TRUE(file.OpenRead(path.c_str()));
    // Opening reports the existing size.
    EXPECT_EQ(1234u, file.GetSize());
  }
  CUFile file;
  ASSERT_TRUE(file.Create(path.c_str()));  // truncates
  EXPECT_EQ(0u, file.GetSize());
  const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_TRUE(file.Write(ten, 10));
  // The size follows what has been written, without a Close.
  EXPECT_EQ(10u, file.GetSize());
  // Learning the size keeps the position.
  EXPECT_EQ(4, file.Seek(4, kSeekBegin));
  EXPECT_EQ(10u, file.GetSize());
  uint8_t out = 0;
  EXPECT_TRUE(file.Read(&out, 1));
  // The byte at offset 4 is 4, so GetSize left the position alone.
  EXPECT_EQ(4, out);
  file.Close();
  EXPECT_EQ(Bytes(ten, ten + 10), ReadFile(path));
}

TEST_F(DiskFileTest, ReadPastTheEndFailsWithTheCountAndKeepsThePosition) {
  std::wstring path = dir_.File(L"short.bin");
  WriteFile(path, {1, 2, 3, 4, 5});
  CUFile file;
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  EXPECT_EQ(2, file.Seek(2, kSeekBegin));
  uint8_t out[8] = {};
  uint32_t count = 0;
  // From offset 2 in a 5-byte file, 3 of the 8 asked bytes arrive; the read fails but reports 3.
  EXPECT_FALSE(file.Read(out, 8, &count));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(5, out[2]);
  EXPECT_TRUE(file.ReadReachedEnd()) << "the end, not an error";
  EXPECT_EQ(kErrHandleEof, file.LastError()) << "no stale code from an earlier call";
}

TEST_F(DiskFileTest, ReadErrorIsNotTheEndOfTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder cannot be opened as a runtime descriptor on Windows";
#else
  // Reading a folder's descriptor fails at once (EISDIR): an error, which a copy must never
  // take for the end of the file and fill with zeros.
  CUFile file;
  // Adopt wraps a raw descriptor opened on the folder itself.
  ASSERT_TRUE(file.Adopt(open(dir_.path().c_str(), O_RDONLY)));
  uint8_t out[16] = {};
  uint32_t count = 7;
  EXPECT_FALSE(file.Read(out, sizeof out, &count));
  // No bytes arrive and the end is not reached.
  EXPECT_EQ(0u, count);
  EXPECT_FALSE(file.ReadReachedEnd());
  EXPECT_NE(0u, file.LastError());
  EXPECT_NE(kErrHandleEof, file.LastError());
#endif
}

TEST_F(DiskFileTest, ReadBlockNearTheEndIsZeroFilled) {
  std::wstring path = dir_.File(L"block.bin");
  WriteFile(path, {9, 9, 9, 9, 1, 2, 3});
  CUFile file;
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  file.Seek(4, kSeekBegin);
  uint8_t* block = file.ReadBlock(8);
  ASSERT_NE(nullptr, block);
  // Three real bytes from offset 4, then five zeros for what lies past the end.
  EXPECT_EQ(Bytes({1, 2, 3, 0, 0, 0, 0, 0}), Bytes(block, block + 8));
  file.Close();
  // The block belongs to the caller and outlives the file's Close.
  EXPECT_EQ(1, block[0]);
  file.ReleaseBlock(block);
  // ReleaseBlock accepts nullptr.
  file.ReleaseBlock(nullptr);
}

TEST_F(DiskFileTest, SeekOriginsGiveTheNewPosition) {
  std::wstring path = dir_.File(L"seek.bin");
  WriteFile(path, Bytes(100, 1));
  CUFile file;
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  EXPECT_EQ(40, file.Seek(40, kSeekBegin));
  EXPECT_EQ(50, file.Seek(10, kSeekCurrent));
  EXPECT_EQ(90, file.Seek(-10, kSeekEnd));
  // Unlike CMFile, which accepts negative positions, a negative absolute position here gives -1.
  EXPECT_EQ(-1, file.Seek(-1, kSeekBegin));
}

TEST_F(DiskFileTest, LargeTransfersCrossTheChunkSize) {
  std::wstring path = dir_.File(L"large.bin");
  // Just over 9 MiB at an odd size, so a single Write and Read each move more than the chunk size
  // and end on a partial piece.
  Bytes data = RandomBytes(9 * 1024 * 1024 + 3, 7);
  {
    CUFile file;
    ASSERT_TRUE(file.Create(path.c_str()));
    uint32_t count = 0;
    ASSERT_TRUE(file.Write(data.data(), static_cast<uint32_t>(data.size()), &count));
    EXPECT_EQ(data.size(), count);
    // After the write the position equals the size.
    EXPECT_EQ(static_cast<int32_t>(data.size()), file.Seek(0, kSeekCurrent));
  }
  CUFile file;
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  Bytes back(data.size());
  uint32_t count = 0;
  ASSERT_TRUE(file.Read(back.data(), static_cast<uint32_t>(back.size()), &count));
  EXPECT_EQ(data.size(), count);
  EXPECT_TRUE(back == data);
}

TEST_F(DiskFileTest, OtherOpenersAreNotLockedOut) {
  std::wstring path = dir_.File(L"shared.bin");
  CUFile writer;
  ASSERT_TRUE(writer.Create(path.c_str()));
  ASSERT_TRUE(writer.Write("abc", 3));
  CUFile reader;
  ASSERT_TRUE(reader.OpenRead(path.c_str()));
  // The reader sees the 3 bytes while the writer is still open, so writes reach the file before
  // Close.
  EXPECT_EQ(3u, reader.GetSize());
  CUFile second;
  // A second reader opens alongside the first.
  ASSERT_TRUE(second.OpenRead(path.c_str()));
}

TEST_F(DiskFileTest, ReusableAfterClose) {
  std::wstring first = dir_.File(L"first.bin");
  std::wstring second = dir_.File(L"second.bin");
  WriteFile(first, {1});
  WriteFile(second, {2, 2});
  CUFile file;
  ASSERT_TRUE(file.OpenRead(first.c_str()));
  file.Close();
  // Close returns the file to the closed state, so it can open another path.
  EXPECT_FALSE(file.IsOpen());
  ASSERT_TRUE(file.OpenRead(second.c_str()));
  EXPECT_EQ(2u, file.GetSize());
}

TEST_F(DiskFileTest, NonAsciiNamesRoundTrip) {
  // Latin, CJK and a character outside the basic plane (a surrogate pair in UTF-16).
  const std::wstring name = L"d\u00e9j\u00e0-\u4e2d\u6587-\U0001F600.bin";
  std::wstring path = dir_.File(name);
  {
    CUFile file;
    ASSERT_TRUE(file.Create(path.c_str()));
    ASSERT_TRUE(file.Write("xyz", 3));
  }
  // The same name given as UTF-8 bytes, so this path exists only if the wide name was converted to
  // it.
  const std::filesystem::path expected =
      dir_.path() / std::filesystem::u8path("d\xC3\xA9j\xC3\xA0-\xE4\xB8\xAD\xE6\x96\x87-"
                                            "\xF0\x9F\x98\x80.bin");
  EXPECT_TRUE(std::filesystem::exists(expected));
  CUFile file;
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  EXPECT_EQ(3u, file.GetSize());
  file.Close();
  // Delete takes the wide path too, and afterwards the UTF-8 path must be gone.
  EXPECT_TRUE(DeleteFileByPath(path.c_str()));
  EXPECT_FALSE(std::filesystem::exists(expected));
}

TEST_F(DiskFileTest, DeleteFileByPath) {
  std::wstring path = dir_.File(L"gone.bin");
  WriteFile(path, {1});
  EXPECT_TRUE(DeleteFileByPath(path.c_str()));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
  // Deleting the now missing file fails.
  EXPECT_FALSE(DeleteFileByPath(path.c_str()));
}

TEST_F(DiskFileTest, SetFileTimesByPathSetsTheWriteTime) {
  std::wstring path = dir_.File(L"timed.bin");
  WriteFile(path, {1});
  const int64_t base = 1262304000;  // 2010-01-01 00:00 UTC
  ASSERT_TRUE(SetFileTimesByPath(path.c_str(), base));
  auto first = std::filesystem::last_write_time(std::filesystem::path(path));
  ASSERT_TRUE(SetFileTimesByPath(path.c_str(), base + 86400 + 7));
  auto second = std::filesystem::last_write_time(std::filesystem::path(path));
  // Compares a difference rather than an absolute time, so the file clock's epoch does not matter:
  // the two settings are 86400 + 7 seconds apart.
  EXPECT_EQ(86400 + 7, std::chrono::duration_cast<std::chrono::seconds>(second - first).count());
  // A missing file gives false.
  EXPECT_FALSE(SetFileTimesByPath(dir_.File(L"missing.bin").c_str(), base));
}

}  // namespace
