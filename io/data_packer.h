// Stateless codecs for package record payloads. For Compress and Decompress the destination
// length holds the destination's capacity on entry and the bytes produced on return; the result
// is 0 for success, otherwise the codec's own error code. CompressStream writes the same bytes
// as Compress over the same input, pulling the input and pushing the output in pieces, so that
// neither needs to be held whole.
#pragma once
#include <cstddef>
#include <cstdint>

// Where a streamed compression takes its input from.
class PackerInput {
 public:
  virtual ~PackerInput() = default;
  // Copies 1 to `capacity` (> 0) bytes into `buffer` and sets `count` to their number, or sets
  // it to 0 once the input has ended. False when the input cannot be read.
  virtual bool Read(uint8_t* buffer, size_t capacity, size_t& count) = 0;
};

// Where a streamed compression puts its output.
class PackerOutput {
 public:
  virtual ~PackerOutput() = default;
  // False when the bytes cannot be kept.
  virtual bool Write(const uint8_t* bytes, size_t length) = 0;
};

// The decoders alone, with Decompress's contract: what a reader that never compresses calls, so
// that it links no encoder (the packers' Decompress calls them too).
int ZlibDecompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                   uint32_t* destinationLength);
int LzmaDecompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                   uint32_t* destinationLength);

class DataPacker {
 public:
  // CompressStream's results when the input or the output failed.
  static constexpr int kInputFailed = 1002;
  static constexpr int kOutputFailed = 1003;
  virtual ~DataPacker() = default;
  virtual int Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                       uint32_t* destinationLength) = 0;
  virtual int Decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                         uint32_t* destinationLength) = 0;
  virtual uint32_t MaxPackedSize(uint32_t inputLength) = 0;
};

// zlib stream, level 9 (as compress2), one-call inflate (as uncompress).
// MaxPackedSize(n) = n + n / 1000 + 12.
class DataPackerZlib final : public DataPacker {
 public:
  int Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
               uint32_t* destinationLength) override;
  int Decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                 uint32_t* destinationLength) override {
    return ZlibDecompress(source, sourceLength, destination, destinationLength);
  }
  uint32_t MaxPackedSize(uint32_t inputLength) override;
  int CompressStream(PackerInput& source, PackerOutput& destination);
};

// 5 LZMA property bytes, then the raw LZMA1 stream without end marker, level-5 settings
// (16 MiB dictionary, lc 3, lp 0, pb 2). Decompress returns 1001 when input is left over;
// Compress returns 234 for a destination of 5 bytes or less.
// MaxPackedSize(n) = n * 11 / 10 + 16384 (32-bit, wrapping).
class DataPackerLzma final : public DataPacker {
 public:
  static constexpr int kInputNotConsumed = 1001;
  static constexpr int kDestinationTooSmall = 234;
  int Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
               uint32_t* destinationLength) override;
  int Decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                 uint32_t* destinationLength) override {
    return LzmaDecompress(source, sourceLength, destination, destinationLength);
  }
  uint32_t MaxPackedSize(uint32_t inputLength) override;
  // `sourceLength` is the length the source will give, which sizes the dictionary as
  // Compress's length does.
  int CompressStream(PackerInput& source, uint32_t sourceLength, PackerOutput& destination);
};
