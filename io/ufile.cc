#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/descriptor.h"
#include "io/file_system.h"
#include "io/gen_file.h"
#include "base/result_codes.h"

namespace {

// Transfers are split so that no single runtime call moves more than this.
constexpr uint32_t kMaxChunk = 0x400000;

}  // namespace

CUFile::~CUFile() { Close(); }

bool CUFile::OpenRead(const wchar_t* path) {
  return OpenAs(path, DescriptorMode::kReadExisting);
}

bool CUFile::Create(const wchar_t* path) {
  if (!open_) written_ = false;
  return OpenAs(path, DescriptorMode::kCreateReadWrite);
}

bool CUFile::OpenAs(const wchar_t* path, DescriptorMode mode) {
  if (open_) {
    lastError_ = kErrInvalidHandle;
    return false;
  }
  int error = 0;
  const int descriptor = OpenDescriptor(path, mode, error);
  if (descriptor < 0) {
    lastError_ = Win32CodeFromErrno(error);
    return false;
  }
  return Adopt(descriptor);
}

bool CUFile::Adopt(int descriptor) {
  if (open_) {
    lastError_ = kErrInvalidHandle;
    return false;
  }
  descriptor_ = descriptor;
  written_ = false;
  open_ = true;
  size_ = static_cast<uint32_t>(SeekDescriptor(descriptor_, 0, kSeekEnd));
  SeekDescriptor(descriptor_, 0, kSeekBegin);
  position_ = 0;
  return true;
}

bool CUFile::Read(void* destination, uint32_t length, uint32_t* count) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  const bool ok = Transfer(length, count, [this, out](uint32_t done, uint32_t chunk) {
    return ReadDescriptor(descriptor_, out + done, chunk);
  });
  readReachedEnd_ = ok || lastError_ == kErrHandleEof;
  return ok;
}

bool CUFile::Write(const void* source, uint32_t length, uint32_t* count) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  const bool ok = Transfer(length, count, [this, in](uint32_t done, uint32_t chunk) {
    return WriteDescriptor(descriptor_, in + done, chunk);
  });
  if (ok) written_ = true;
  return ok;
}

template <typename Step>
bool CUFile::Transfer(uint32_t length, uint32_t* count, Step step) {
  if (!open_) {
    lastError_ = kErrInvalidHandle;
    return false;
  }
  uint32_t done = 0;
  int moved = 0;
  while (done < length) {
    const uint32_t chunk = length - done < kMaxChunk ? length - done : kMaxChunk;
    moved = step(done, chunk);
    if (moved <= 0) break;
    done += static_cast<uint32_t>(moved);
  }
  if (count != nullptr) *count = done;
  if (done != length) {
    // A call that moved nothing is a read's plain end of file (writes report a failure, never
    // 0). It sets no error number of its own: it gets the system's code for it, so that
    // LastError never holds a stale code from an earlier call.
    lastError_ = moved == 0 ? kErrHandleEof : LastDescriptorError();
    return false;
  }
  position_ = SeekDescriptor(descriptor_, 0, kSeekCurrent);
  return true;
}

uint8_t* CUFile::ReadBlock(uint32_t length) {
  // Only what the read does not deliver is zeroed: clearing the whole block first would be one
  // more pass over every byte of a large entry.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(length == 0 ? 1 : length));
  if (block == nullptr) return nullptr;
  uint32_t delivered = 0;
  Read(block, length, &delivered);
  std::memset(block + delivered, 0, length - delivered);
  return block;
}

bool CUFile::SetTimes(int64_t seconds) {
  if (!open_) {
    lastError_ = kErrInvalidHandle;
    return false;
  }
  if (SetDescriptorTimes(descriptor_, seconds)) return true;
  lastError_ = LastDescriptorError();
  return false;
}

void CUFile::ReleaseBlock(uint8_t* block) { std::free(block); }

int32_t CUFile::Seek(int32_t offset, int origin) {
  if (!open_) return -1;
  position_ = SeekDescriptor(descriptor_, offset, origin);
  return position_;
}

void CUFile::Close() {
  if (descriptor_ >= 0) CloseDescriptor(descriptor_);
  open_ = false;
  written_ = false;
  descriptor_ = -1;
}

uint32_t CUFile::GetSize() {
  if (open_ && written_) {
    size_ = static_cast<uint32_t>(SeekDescriptor(descriptor_, 0, kSeekEnd));
    SeekDescriptor(descriptor_, position_, kSeekBegin);
  }
  return size_;
}
