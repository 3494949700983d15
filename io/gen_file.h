// One file interface over disk files and memory blocks. Every parser reads through a CGenFile,
// so the same code parses a disk file or an in-memory copy of part of it.
//
// Operations report success as a bool. A disk file keeps the Win32 code of its last failure
// (LastError), which callers pass on as their own result code. Lengths are unsigned 32-bit;
// positions are signed 32-bit, so files of 2 GiB or more are outside the model.
#pragma once
#include <cstdint>

enum class DescriptorMode;  // io/descriptor.h

enum SeekOrigin : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

class CGenFile {
 public:
  virtual ~CGenFile() = default;
  // Reads `length` bytes; `count` (optional) receives the bytes transferred. True only when all
  // `length` bytes arrived; a read cut short by the end of the file or by an error is false,
  // with the bytes that did arrive counted (ReadReachedEnd tells which of the two it was).
  virtual bool Read(void* destination, uint32_t length, uint32_t* count = nullptr);
  // After a Read that delivered fewer bytes than asked: true when it stopped at the end of the
  // file, false when a read error stopped it (a disk file's LastError then holds the error). An
  // error is never to be taken for the end: what lies past the end may be read as zeros, what
  // a failing disk did not deliver may not.
  bool ReadReachedEnd() const { return readReachedEnd_; }
  virtual bool Write(const void* source, uint32_t length, uint32_t* count = nullptr) = 0;
  // A block of `length` bytes at the position, or null. The caller gives it back with
  // ReleaseBlock on the same object.
  virtual uint8_t* ReadBlock(uint32_t length) = 0;
  virtual void ReleaseBlock(uint8_t* block) = 0;
  // Returns the new position, or -1.
  virtual int32_t Seek(int32_t offset, int origin) = 0;
  virtual void Close() = 0;
  virtual uint32_t GetSize();

 protected:
  int32_t position_ = 0;
  uint32_t size_ = 0;
  bool readReachedEnd_ = true;
};

// A file on disk, binary mode, deny-none sharing. Transfers are split into runtime calls of at
// most 4 MiB. The destructor closes it.
class CUFile final : public CGenFile {
 public:
  CUFile() = default;
  ~CUFile() override;
  CUFile(const CUFile&) = delete;
  CUFile& operator=(const CUFile&) = delete;

  bool OpenRead(const wchar_t* path);  // an existing file, read-only
  bool Create(const wchar_t* path);    // created or truncated, read and write
  // Takes over an open runtime descriptor; it is closed with the file. False when a file is
  // already open.
  bool Adopt(int descriptor);
  // Sets the open file's access and write times to `seconds` since 1970-01-01 00:00 UTC.
  bool SetTimes(int64_t seconds);
  uint32_t LastError() const { return lastError_; }
  bool IsOpen() const { return open_; }

  bool Read(void* destination, uint32_t length, uint32_t* count = nullptr) override;
  bool Write(const void* source, uint32_t length, uint32_t* count = nullptr) override;
  // Heap block of `length` bytes, zero-filled, then read; a short read shows only as zero bytes
  // at the end. Null only when the allocation fails. Free it with ReleaseBlock.
  uint8_t* ReadBlock(uint32_t length) override;
  void ReleaseBlock(uint8_t* block) override;
  int32_t Seek(int32_t offset, int origin) override;
  void Close() override;
  uint32_t GetSize() override;

 private:
  bool OpenAs(const wchar_t* path, DescriptorMode mode);
  // Moves `length` bytes in runtime calls of at most 4 MiB; step(done, chunk) makes one call.
  // Short of `length`, LastError is 38 when a call moved nothing (the end of the file).
  template <typename Step>
  bool Transfer(uint32_t length, uint32_t* count, Step step);

  bool open_ = false;
  bool written_ = false;
  int descriptor_ = -1;
  uint32_t lastError_ = 0;
};

// A read/write view over a memory block that somebody else owns; it never grows, allocates or
// frees. The block must outlive the view.
class CMFile final : public CGenFile {
 public:
  bool Open(uint8_t* block, uint32_t length);
  bool Open(const uint8_t* block, uint32_t length);  // a read-only view: Write fails

  bool Read(void* destination, uint32_t length, uint32_t* count = nullptr) override;
  bool Write(const void* source, uint32_t length, uint32_t* count = nullptr) override;
  // A pointer into the block (nothing is copied), or null when out of bounds or closed.
  uint8_t* ReadBlock(uint32_t length) override;
  void ReleaseBlock(uint8_t* block) override;
  int32_t Seek(int32_t offset, int origin) override;
  void Close() override;

 private:
  bool open_ = false;
  bool writable_ = false;
  uint8_t* buffer_ = nullptr;
};

// Little-endian integers read one byte at a time; a byte that cannot be read counts as 0.
uint16_t ReadU16(CGenFile& file);
uint32_t ReadU32(CGenFile& file);
// The same four single-byte reads, but false when any byte cannot be read.
bool ReadU32Checked(CGenFile& file, uint32_t& value);

// Offsets read from a file are untrusted: false for one beyond the signed 32-bit positions (it
// cannot be reached, and reading from wherever the file happened to be would read the wrong
// bytes) or a seek that does not land there.
bool SeekToOffset(CGenFile& file, uint32_t offset);

// True for a region [offset, offset + length) of a file of `fileSize` bytes that a reader may
// allocate for: it ends by the file's end, or runs past it by no more than the file's own
// length (what lies past the end reads as zeros). Gigabytes named by a small file are refused.
bool RegionIsPlausible(uint32_t offset, uint32_t length, uint32_t fileSize);

// Returns a ReadBlock buffer through ReleaseBlock when it goes out of scope.
class BlockGuard {
 public:
  BlockGuard(CGenFile& file, uint8_t* block) : file_(file), block_(block) {}
  ~BlockGuard() { file_.ReleaseBlock(block_); }
  BlockGuard(const BlockGuard&) = delete;
  BlockGuard& operator=(const BlockGuard&) = delete;
  uint8_t* get() const { return block_; }

 private:
  CGenFile& file_;
  uint8_t* block_;
};
