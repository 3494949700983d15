// Writing records: the tools' side.
#include "io/package_record.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "io/data_packer.h"

namespace {

// The worst-case payload for `length` input bytes, computed without the 32-bit wrap of
// MaxPackedSize and capped at what the packed-size field can hold.
uint32_t PayloadCapacity(PackageCodec codec, uint32_t length) {
  uint64_t n = length;
  // Both bounds are taken in 64 bits: for 1,000,000 bytes Zlib gives 1,001,012 and LZMA 1,116,384,
  // and for a length near UINT32_MAX the LZMA bound passes 4.7 billion and is capped.
  uint64_t bound = codec == PackageCodec::Zlib ? n + n / 1000 + 12 : n * 11 / 10 + 16384;
  return bound > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bound);
}

// zlib and the LZMA encoder name running out of memory differently.
bool IsOutOfMemory(PackageCodec codec, int result) {
  constexpr int kLzmaOutOfMemory = 2;
  return codec == PackageCodec::Zlib ? result == Z_MEM_ERROR : result == kLzmaOutOfMemory;
}

void PutU32(uint8_t* at, uint32_t value) {
  // Least significant byte first: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutHeader(uint8_t* at, PackageCodec codec, uint32_t unpackedSize, uint32_t packedSize) {
  const char* magic =
      codec == PackageCodec::Zlib ? PackageRecord::kMagicZlib : PackageRecord::kMagicLzma;
  // Only the 16 characters of the magic are copied, never the constant's terminating NUL; the two
  // sizes follow at bytes 16 and 20.
  std::memcpy(at, magic, PackageRecord::kMagicSize);
  PutU32(at + 16, unpackedSize);
  PutU32(at + 20, packedSize);
}

// Gives the encoder the first `length` bytes of `input` and then the end; an input that ends
// sooner counts as failed.
class ExactInput final : public PackerInput {
 public:
  ExactInput(PackerInput& input, uint32_t length) : input_(input), left_(length) {}
  bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
    count = 0;
    // Once `length` bytes are delivered, every read succeeds with 0 bytes, which the encoder takes
    // as the end even if the wrapped input has more.
    const size_t wanted = std::min<size_t>(capacity, left_);
    if (wanted == 0) return true;
    // A failed read, one that delivers nothing before `length` bytes are in, or one that claims
    // more than was asked marks the input failed; the last check also keeps left_ from wrapping.
    if (!input_.Read(buffer, wanted, count) || count == 0 || count > wanted) {
      failed_ = true;
      count = 0;
      return false;
    }
    left_ -= static_cast<uint32_t>(count);
    return true;
  }
  bool complete() const { return !failed_ && left_ == 0; }

 private:
  PackerInput& input_;
  uint32_t left_;
  bool failed_ = false;
};

// Appends the output to pieces of kPieceSize bytes; the first is sized for the worst case of
// a small input, so that a small record is one block as before.
class PieceOutput final : public PackerOutput {
 public:
  static constexpr size_t kPieceSize = 1 << 20;
  PieceOutput(RecordPieces& pieces, size_t firstPiece) : pieces_(pieces), next_(firstPiece) {}
  bool Write(const uint8_t* bytes, size_t length) override {
    try {
      while (length != 0) {
        // A new piece starts only when the last is full to its capacity, so bytes only go into
        // reserved room and no piece is reallocated or copied as the record grows.
        if (pieces_.empty() || pieces_.back().size() == pieces_.back().capacity()) {
          pieces_.emplace_back();
          // Only the first piece gets the caller's size (for a 100-byte Zlib input, 24 + 112 = 136
          // bytes); every later one gets kPieceSize.
          pieces_.back().reserve(next_);
          next_ = kPieceSize;
        }
        std::vector<uint8_t>& piece = pieces_.back();
        const size_t part = std::min(length, piece.capacity() - piece.size());
        piece.insert(piece.end(), bytes, bytes + part);
        bytes += part;
        length -= part;
        total_ += part;
      }
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      return false;
    }
    return true;
  }
  uint64_t total() const { return total_; }
  bool outOfMemory() const { return outOfMemory_; }

 private:
  RecordPieces& pieces_;
  size_t next_;
  uint64_t total_ = 0;
  bool outOfMemory_ = false;
};

}  // namespace

ResultCode WritePackageRecord(PackageCodec codec, const uint8_t* data, uint32_t length,
                              std::vector<uint8_t>& record) {
  if (codec != PackageCodec::Zlib && codec != PackageCodec::Lzma) {
    record.clear();
    return kResultBadRecord;
  }
  uint32_t capacity = PayloadCapacity(codec, length);
  try {
    // The block is sized for the worst case before encoding, the sum taken in size_t, and the
    // codec is given exactly `capacity` bytes of room, which it replaces with the size it wrote.
    record.assign(static_cast<size_t>(PackageRecord::kHeaderSize) + capacity, 0);
  } catch (const std::bad_alloc&) {
    record.clear();
    return kErrNotEnoughMemory;
  }
  uint8_t* payload = record.data() + PackageRecord::kHeaderSize;
  uint32_t packedSize = capacity;
  int result;
  if (codec == PackageCodec::Zlib) {
    DataPackerZlib zlib;
    result = zlib.Compress(data, length, payload, &packedSize);
  } else {
    DataPackerLzma lzma;
    result = lzma.Compress(data, length, payload, &packedSize);
  }
  if (result != 0) {
    record.clear();
    return IsOutOfMemory(codec, result) ? kErrNotEnoughMemory : kResultBadRecord;
  }
  PutHeader(record.data(), codec, length, packedSize);
  record.resize(PackageRecord::kHeaderSize + static_cast<size_t>(packedSize));
  return kOk;
}

ResultCode WriteStreamedRecord(PackageCodec codec, PackerInput& input, uint32_t length,
                               RecordPieces& record) {
  record.clear();
  if (codec != PackageCodec::Zlib && codec != PackageCodec::Lzma) return kResultBadRecord;
  // The first piece holds at least 36 bytes (24 plus Zlib's 12 for an empty input), so the zeroed
  // header always lies whole in record.front(), where PutHeader fills it in at the end.
  const size_t firstPiece = std::min<size_t>(
      PieceOutput::kPieceSize,
      static_cast<size_t>(PackageRecord::kHeaderSize) + PayloadCapacity(codec, length));
  ExactInput exact(input, length);
  PieceOutput output(record, firstPiece);
  // The sizes are filled in once the payload is known.
  uint8_t header[PackageRecord::kHeaderSize] = {};
  int result = 0;
  if (!output.Write(header, sizeof header)) {
    // Only a failed allocation can refuse the header, so this case is classed as out of memory
    // below.
    result = DataPacker::kOutputFailed;
  } else if (codec == PackageCodec::Zlib) {
    result = DataPackerZlib().CompressStream(exact, output);
  } else {
    result = DataPackerLzma().CompressStream(exact, length, output);
  }
  ResultCode code = kOk;
  const uint64_t packedSize = output.total() - PackageRecord::kHeaderSize;
  // Classed in this order: memory first, then an input that failed or that the encoder finished
  // before `length` bytes, then any other codec failure or a payload too large for the 32-bit
  // field.
  if (output.outOfMemory() || IsOutOfMemory(codec, result)) {
    code = kErrNotEnoughMemory;
  } else if (result == DataPacker::kInputFailed || (result == 0 && !exact.complete())) {
    code = kRecordInputFailed;
  } else if (result != 0 || packedSize > UINT32_MAX) {
    code = kResultBadRecord;
  }
  if (code != kOk) {
    record.clear();
    return code;
  }
  // The unpacked size can be `length` because the input was checked to have delivered exactly that
  // many bytes.
  PutHeader(record.front().data(), codec, length, static_cast<uint32_t>(packedSize));
  return kOk;
}
