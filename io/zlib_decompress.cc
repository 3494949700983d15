// One-call inflate of a zlib stream (as uncompress), without the encoder.
#include <zlib.h>

#include "io/data_packer.h"

int ZlibDecompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                   uint32_t* destinationLength) {
  z_stream stream = {};
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = sourceLength;
  int result = inflateInit(&stream);
  if (result != Z_OK) return result;
  uint32_t capacity = *destinationLength;
  *destinationLength = 0;
  stream.next_out = destination;
  stream.avail_out = capacity;
  result = inflate(&stream, Z_FINISH);
  *destinationLength = static_cast<uint32_t>(stream.total_out);
  bool room_left = stream.avail_out != 0;
  inflateEnd(&stream);
  if (result == Z_STREAM_END) return Z_OK;
  // With room left in the output, a stalled stream means the input ended early.
  if (result == Z_NEED_DICT || (result == Z_BUF_ERROR && room_left)) return Z_DATA_ERROR;
  return result;
}
