// Copying between open files in bounded chunks, so that memory does not grow with the length.
#pragma once
#include <cstdint>
#include <functional>

#include "io/gen_file.h"

enum class CopyResult { Copied, NoMemory, SourceShort, ReadFailed, WriteFailed };

// What a source that ends before `length` bytes means.
enum class ShortSource {
  Fails,       // the copy fails with SourceShort
  ZeroFilled,  // the rest is zeros, as a whole read past the end would deliver
};

// Copies `length` bytes from `source`'s position to `target`'s in chunks of at most 1 MiB (the
// buffer no larger than `length`). `afterChunk`, when given, is called with each chunk's length
// once it is written. Only the end of the source counts as short: a read error stops the copy
// with ReadFailed whatever `shortSource` says (the source's LastError, for a disk file, tells
// why). After WriteFailed, target.LastError() tells why. A failed copy leaves what was written;
// deleting it is the caller's.
CopyResult CopyFileBytes(CGenFile& source, CUFile& target, uint32_t length,
                         ShortSource shortSource,
                         const std::function<void(uint32_t)>& afterChunk = nullptr);

// The result code for a copy from the disk file `source` that ended with ReadFailed: the
// system's error, or kErrReadFault when it gave none.
uint32_t CopyReadFailure(const CUFile& source);
