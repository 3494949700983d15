#include <cstring>

#include "io/gen_file.h"

bool CMFile::Open(uint8_t* block, uint32_t length) {
  if (open_ || block == nullptr) return false;
  open_ = true;
  writable_ = true;
  buffer_ = block;
  size_ = length;
  position_ = 0;
  return true;
}

bool CMFile::Open(const uint8_t* block, uint32_t length) {
  // The view never writes through a read-only block: Write checks writable_ first.
  if (!Open(const_cast<uint8_t*>(block), length)) return false;
  writable_ = false;
  return true;
}

// The position is compared as an unsigned offset, so a negative one lies beyond the end. A read
// that reaches past the end delivers what there is and fails, as a disk file's does.
bool CMFile::Read(void* destination, uint32_t length, uint32_t* count) {
  uint32_t offset = static_cast<uint32_t>(position_);
  readReachedEnd_ = true;  // a memory block has no read errors: anything short is its end
  if (count != nullptr) *count = 0;
  if (!open_ || offset > size_) return false;
  uint32_t n = length < size_ - offset ? length : size_ - offset;
  if (n != 0) std::memcpy(destination, buffer_ + offset, n);
  if (count != nullptr) *count = n;
  position_ = static_cast<int32_t>(offset + n);
  return n == length;
}

// Instead of catching a fault on a block that cannot be written, a read-only view refuses.
bool CMFile::Write(const void* source, uint32_t length, uint32_t* count) {
  uint32_t offset = static_cast<uint32_t>(position_);
  if (!open_ || !writable_ || offset >= size_) return false;
  uint32_t n = length < size_ - offset ? length : size_ - offset;
  if (n != 0) std::memcpy(buffer_ + offset, source, n);
  if (count != nullptr) *count = n;
  position_ = static_cast<int32_t>(offset + n);
  return true;
}

uint8_t* CMFile::ReadBlock(uint32_t length) {
  uint32_t offset = static_cast<uint32_t>(position_);
  if (!open_ || offset > size_ || length > size_ - offset) return nullptr;
  position_ = static_cast<int32_t>(offset + length);
  return buffer_ + offset;
}

void CMFile::ReleaseBlock(uint8_t*) {}

// Unsigned arithmetic: positions wrap instead of overflowing; no bounds apply here.
int32_t CMFile::Seek(int32_t offset, int origin) {
  uint32_t delta = static_cast<uint32_t>(offset);
  switch (origin) {
    case kSeekBegin:
      position_ = offset;
      break;
    case kSeekCurrent:
      position_ = static_cast<int32_t>(static_cast<uint32_t>(position_) + delta);
      break;
    case kSeekEnd:
      position_ = static_cast<int32_t>(size_ + delta);
      break;
    default:
      break;
  }
  return position_;
}

void CMFile::Close() {
  open_ = false;
  writable_ = false;
  buffer_ = nullptr;
}
