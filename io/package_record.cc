#include "io/package_record.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "io/data_packer.h"

namespace {

bool MagicFor(const uint8_t* magic, PackageCodec& codec) {
  if (std::memcmp(magic, PackageRecord::kMagicZlib, PackageRecord::kMagicSize) == 0) {
    codec = PackageCodec::Zlib;
    return true;
  }
  if (std::memcmp(magic, PackageRecord::kMagicLzma, PackageRecord::kMagicSize) == 0) {
    codec = PackageCodec::Lzma;
    return true;
  }
  return false;
}

int Decode(PackageCodec codec, const uint8_t* payload, uint32_t packedSize, uint8_t* out,
           uint32_t* outLength) {
  if (codec == PackageCodec::Zlib) {
    DataPackerZlib zlib;
    return zlib.Decompress(payload, packedSize, out, outLength);
  }
  DataPackerLzma lzma;
  return lzma.Decompress(payload, packedSize, out, outLength);
}

// The worst-case payload for `length` input bytes, computed without the 32-bit wrap of
// MaxPackedSize and capped at what the packed-size field can hold.
uint32_t PayloadCapacity(PackageCodec codec, uint32_t length) {
  uint64_t n = length;
  uint64_t bound = codec == PackageCodec::Zlib ? n + n / 1000 + 12 : n * 11 / 10 + 16384;
  return bound > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bound);
}

// zlib and the LZMA encoder name running out of memory differently.
bool IsOutOfMemory(PackageCodec codec, int result) {
  constexpr int kLzmaOutOfMemory = 2;
  return codec == PackageCodec::Zlib ? result == Z_MEM_ERROR : result == kLzmaOutOfMemory;
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

ResultCode ReadPackageRecord(CGenFile& input, std::unique_ptr<uint8_t[]>& out,
                             uint32_t& outLength) {
  input.Seek(0, kSeekBegin);
  uint8_t magic[PackageRecord::kMagicSize];
  uint32_t count = 0;
  PackageCodec codec;
  if (!input.Read(magic, sizeof magic, &count) || count != sizeof magic ||
      !MagicFor(magic, codec)) {
    return kResultBadRecord;
  }
  out.reset();
  uint32_t unpackedSize = 0;
  uint32_t packedSize = 0;
  if (!ReadU32Checked(input, unpackedSize) || !ReadU32Checked(input, packedSize)) {
    return kResultBadRecord;
  }
  // The payload is fetched before the decoded buffer is allocated, so that a header whose
  // payload is missing never costs an allocation of its claimed unpacked size.
  BlockGuard payload(input, input.ReadBlock(packedSize));
  if (payload.get() == nullptr) return kErrNotEnoughMemory;
  std::unique_ptr<uint8_t[]> decoded(new (std::nothrow) uint8_t[unpackedSize]);
  if (!decoded) return kErrNotEnoughMemory;
  uint32_t produced = unpackedSize;
  if (Decode(codec, payload.get(), packedSize, decoded.get(), &produced) != 0) {
    return kResultBadRecord;
  }
  out = std::move(decoded);
  outLength = produced;
  return kOk;
}

ResultCode WritePackageRecord(PackageCodec codec, const uint8_t* data, uint32_t length,
                              std::vector<uint8_t>& record) {
  if (codec != PackageCodec::Zlib && codec != PackageCodec::Lzma) {
    record.clear();
    return kResultBadRecord;
  }
  uint32_t capacity = PayloadCapacity(codec, length);
  try {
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
  const char* magic =
      codec == PackageCodec::Zlib ? PackageRecord::kMagicZlib : PackageRecord::kMagicLzma;
  std::memcpy(record.data(), magic, PackageRecord::kMagicSize);
  PutU32(record.data() + 16, length);
  PutU32(record.data() + 20, packedSize);
  record.resize(PackageRecord::kHeaderSize + static_cast<size_t>(packedSize));
  return kOk;
}

ResultCode ReadPackageRecordAt(CGenFile& file, uint32_t offset, uint32_t length,
                               std::unique_ptr<uint8_t[]>& out, uint32_t& outLength) {
  if (!RegionIsPlausible(offset, length, file.GetSize()) || !SeekToOffset(file, offset)) {
    return kErrInvalidFile;
  }
  BlockGuard block(file, file.ReadBlock(length));
  if (block.get() == nullptr) return kErrNotEnoughMemory;
  CMFile view;
  view.Open(static_cast<const uint8_t*>(block.get()), length);
  return ReadPackageRecord(view, out, outLength);
}

bool PeekPackageRecordUnpackedSize(CGenFile& file, uint32_t offset, uint32_t length,
                                   uint32_t& unpackedSize) {
  if (length < PackageRecord::kHeaderSize || !RegionIsPlausible(offset, length, file.GetSize()) ||
      !SeekToOffset(file, offset)) {
    return false;
  }
  uint8_t magic[PackageRecord::kMagicSize];
  uint32_t count = 0;
  PackageCodec codec;
  return file.Read(magic, sizeof magic, &count) && count == sizeof magic &&
         MagicFor(magic, codec) && ReadU32Checked(file, unpackedSize);
}
