// Copying between open files in bounded chunks, so that memory does not grow with the length.
#pragma once
#include <cstdint>
#include <functional>

#include "io/gen_file.h"

enum class CopyResult { Copied, NoMemory, SourceShort, WriteFailed };

// What a source that delivers fewer bytes than asked means.
enum class ShortSource {
  Fails,       // the copy fails with SourceShort
  ZeroFilled,  // the rest of the chunk is zeros, as a whole read past the end would deliver
};

// Copies `length` bytes from `source`'s position to `target`'s in chunks of at most 1 MiB (the
// buffer no larger than `length`). `afterChunk`, when given, is called with each chunk's length
// once it is written. After WriteFailed, target.LastError() tells why. A failed copy leaves
// what was written; deleting it is the caller's.
CopyResult CopyFileBytes(CUFile& source, CUFile& target, uint32_t length, ShortSource shortSource,
                         const std::function<void(uint32_t)>& afterChunk = nullptr);
