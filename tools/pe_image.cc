#include "tools/pe_image.h"

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kChecksumField = 64;  // from the optional header's start, both layouts
constexpr uint32_t kCertificateDirectory = 4;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Fits(size_t size, size_t offset, size_t length) {
  return length <= size && offset <= size - length;
}

}  // namespace

bool ReadPeHeaderFields(const uint8_t* bytes, size_t size, PeHeaderFields& fields) {
  if (!Fits(size, 0, 0x40) || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const size_t pe = U32(bytes + 0x3C);
  if (!Fits(size, pe, 4 + kFileHeaderSize)) return false;
  if (bytes[pe] != 'P' || bytes[pe + 1] != 'E' || bytes[pe + 2] != 0 || bytes[pe + 3] != 0) {
    return false;
  }
  const size_t optionalSize = U16(bytes + pe + 4 + 16);
  const size_t optional = pe + 4 + kFileHeaderSize;
  if (!Fits(size, optional, optionalSize) || optionalSize < 2) return false;
  const uint16_t magic = U16(bytes + optional);
  size_t countField;
  if (magic == kPe32Magic) {
    countField = 92;
  } else if (magic == kPe32PlusMagic) {
    countField = 108;
  } else {
    return false;
  }
  const size_t directories = countField + 4;
  const size_t entry = directories + kCertificateDirectory * 8;
  if (optionalSize < entry + 8 || U32(bytes + optional + countField) <= kCertificateDirectory) {
    return false;
  }
  fields.checksumOffset = static_cast<uint32_t>(optional + kChecksumField);
  fields.checksum = U32(bytes + optional + kChecksumField);
  fields.certificateEntryOffset = static_cast<uint32_t>(optional + entry);
  fields.certificateTableOffset = U32(bytes + optional + entry);
  fields.certificateTableSize = U32(bytes + optional + entry + 4);
  return true;
}
