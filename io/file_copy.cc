#include "io/file_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/result_codes.h"

namespace {

constexpr uint32_t kCopyChunkSize = 1u << 20;

}  // namespace

CopyResult CopyFileBytes(CGenFile& source, CUFile& target, uint32_t length,
                         ShortSource shortSource,
                         const std::function<void(uint32_t)>& afterChunk) {
  const uint32_t chunkSize = std::max(1u, std::min(kCopyChunkSize, length));
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[chunkSize]);
  if (!chunk) return CopyResult::NoMemory;
  for (uint32_t done = 0; done < length;) {
    const uint32_t part = std::min(chunkSize, length - done);
    uint32_t delivered = 0;
    const bool read = source.Read(chunk.get(), part, &delivered);
    if (!read || delivered != part) {
      if (!source.ReadReachedEnd()) return CopyResult::ReadFailed;
      if (shortSource == ShortSource::Fails) return CopyResult::SourceShort;
      std::memset(chunk.get() + delivered, 0, part - delivered);
    }
    uint32_t written = 0;
    if (!target.Write(chunk.get(), part, &written) || written != part) {
      return CopyResult::WriteFailed;
    }
    done += part;
    if (afterChunk) afterChunk(part);
  }
  return CopyResult::Copied;
}

uint32_t CopyReadFailure(const CUFile& source) {
  const uint32_t error = source.LastError();
  return error != kOk && error != kErrHandleEof ? error : kErrReadFault;
}
