#include <zlib.h>

#include <memory>
#include <new>

#include "io/data_packer.h"

namespace {

// Input goes to deflate in whole chunks of a multiple of its 32 KiB window: it then runs out of
// input only where its window ends, and slides the window at the same points as with all the
// input at once, so the stream is Compress's byte for byte.
constexpr size_t kInputChunk = 256 * 1024;
constexpr size_t kOutputChunk = 64 * 1024;

// Fills `buffer` as far as the input goes; `count` < `capacity` only at its end.
bool ReadChunk(PackerInput& source, uint8_t* buffer, size_t capacity, size_t& count) {
  count = 0;
  while (count < capacity) {
    size_t got = 0;
    if (!source.Read(buffer + count, capacity - count, got)) return false;
    if (got == 0) break;
    count += got;
  }
  return true;
}

}  // namespace

int DataPackerZlib::Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                             uint32_t* destinationLength) {
  z_stream stream = {};
  int result = deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (result != Z_OK) return result;
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = sourceLength;
  stream.next_out = destination;
  stream.avail_out = *destinationLength;
  result = deflate(&stream, Z_FINISH);
  if (result != Z_STREAM_END) {
    deflateEnd(&stream);
    return result == Z_OK ? Z_BUF_ERROR : result;
  }
  *destinationLength = static_cast<uint32_t>(stream.total_out);
  return deflateEnd(&stream);
}

int DataPackerZlib::CompressStream(PackerInput& source, PackerOutput& destination) {
  std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[kInputChunk]);
  std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[kOutputChunk]);
  if (!input || !output) return Z_MEM_ERROR;
  z_stream stream = {};
  int result = deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (result != Z_OK) return result;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    size_t count = 0;
    if (!ReadChunk(source, input.get(), kInputChunk, count)) {
      deflateEnd(&stream);
      return kInputFailed;
    }
    if (count < kInputChunk) flush = Z_FINISH;
    stream.next_in = input.get();
    stream.avail_in = static_cast<uInt>(count);
    do {
      stream.next_out = output.get();
      stream.avail_out = static_cast<uInt>(kOutputChunk);
      result = deflate(&stream, flush);
      if (result == Z_STREAM_ERROR) {
        deflateEnd(&stream);
        return result;
      }
      const size_t produced = kOutputChunk - stream.avail_out;
      if (produced != 0 && !destination.Write(output.get(), produced)) {
        deflateEnd(&stream);
        return kOutputFailed;
      }
    } while (stream.avail_out == 0);
  }
  if (result != Z_STREAM_END) {
    deflateEnd(&stream);
    return Z_BUF_ERROR;
  }
  return deflateEnd(&stream);
}

uint32_t DataPackerZlib::MaxPackedSize(uint32_t inputLength) {
  return inputLength + inputLength / 1000 + 12;
}
