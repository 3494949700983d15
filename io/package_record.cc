// Reading records: the bootstrapper's side, which never compresses (the writing side is in
// package_record_write.cc, so that the encoders are not linked where only records are read).
#include "io/package_record.h"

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

// Reads the magic at the input's position: false for a short read or a magic of no codec.
bool ReadMagic(CGenFile& input, PackageCodec& codec) {
  uint8_t magic[PackageRecord::kMagicSize];
  uint32_t count = 0;
  return input.Read(magic, sizeof magic, &count) && count == sizeof magic &&
         MagicFor(magic, codec);
}

int Decode(PackageCodec codec, const uint8_t* payload, uint32_t packedSize, uint8_t* out,
           uint32_t* outLength) {
  return codec == PackageCodec::Zlib ? ZlibDecompress(payload, packedSize, out, outLength)
                                     : LzmaDecompress(payload, packedSize, out, outLength);
}

}  // namespace

ResultCode ReadPackageRecord(CGenFile& input, std::unique_ptr<uint8_t[]>& out,
                             uint32_t& outLength) {
  input.Seek(0, kSeekBegin);
  PackageCodec codec;
  if (!ReadMagic(input, codec)) return kResultBadRecord;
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
  PackageCodec codec;
  return ReadMagic(file, codec) && ReadU32Checked(file, unpackedSize);
}
