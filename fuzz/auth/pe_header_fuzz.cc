// The PE header reader and the binary closing block's search before a certificate table, over
// arbitrary bytes in a memory file. Besides the sanitizers' checks: the fields the reader
// reports are the bytes at the offsets it reports, inside the file; a binary block that does
// not end the file ends at most 7 zero bytes before the certificate table the header names.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "auth/auth.h"
#include "auth/block_format.h"
#include "auth/pe_header.h"
#include "io/gen_file.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool U32At(const uint8_t* data, size_t size, uint64_t at, uint32_t expected) {
  if (at > size || size - at < 4) return false;
  const uint32_t value = static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
                         static_cast<uint32_t>(data[at + 2]) << 16 |
                         static_cast<uint32_t>(data[at + 3]) << 24;
  return value == expected;
}

bool ZerosIn(const uint8_t* data, uint64_t begin, uint64_t end) {
  for (uint64_t i = begin; i < end; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kNothing = 0;
  if (size > 0x7FFFFFFF) return 0;
  const uint8_t* bytes = size == 0 ? &kNothing : data;

  PeHeaderFields fields;
  const bool isImage = ReadPeHeaderFields(bytes, size, fields);
  if (isImage) {
    Check(U32At(data, size, fields.checksumOffset, fields.checksum));
    Check(U32At(data, size, fields.certificateEntryOffset, fields.certificateTableOffset));
    Check(U32At(data, size, uint64_t{fields.certificateEntryOffset} + 4,
                fields.certificateTableSize));
  }

  CMFile file;
  if (!file.Open(bytes, static_cast<uint32_t>(size))) return 0;
  AuthBlock block;
  if (!FindBinarySignature(file, block)) return 0;
  const uint64_t blockEnd = uint64_t{block.signedEnd} + kBinarySignatureBlockSize;
  Check(block.kind == AuthBlockKind::BinarySignature && blockEnd <= size);
  Check(std::memcmp(data + blockEnd - auth_format::kMagicSize, auth_format::kBinarySignatureMagic,
                    auth_format::kMagicSize) == 0);
  Check(std::memcmp(block.payload, data + block.signedEnd, kSignatureSize) == 0);
  if (blockEnd != size) {
    Check(isImage && fields.certificateTableOffset >= blockEnd &&
          fields.certificateTableOffset - blockEnd <= 7 &&
          ZerosIn(data, blockEnd, fields.certificateTableOffset));
  }
  return 0;
}
