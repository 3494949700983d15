// Stateless codecs for package record payloads. For Compress and Decompress the destination
// length holds the destination's capacity on entry and the bytes produced on return; the result
// is 0 for success, otherwise the codec's own error code.
#pragma once
#include <cstdint>

class DataPacker {
 public:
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
                 uint32_t* destinationLength) override;
  uint32_t MaxPackedSize(uint32_t inputLength) override;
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
                 uint32_t* destinationLength) override;
  uint32_t MaxPackedSize(uint32_t inputLength) override;
};
