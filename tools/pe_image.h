// The two header fields of a PE image that code signing rewrites: the checksum and the
// certificate-table entry of the data directories. Read and written on an in-memory copy.
#pragma once
#include <cstddef>
#include <cstdint>

struct PeHeaderFields {
  uint32_t checksumOffset = 0;          // file offset of the optional header's CheckSum
  uint32_t checksum = 0;
  uint32_t certificateEntryOffset = 0;  // file offset of data directory 4 (offset, size)
  uint32_t certificateTableOffset = 0;  // 0 when the image is not code-signed
  uint32_t certificateTableSize = 0;
};

// False when the bytes are not a PE image ("MZ", "PE\0\0", a PE32 or PE32+ optional header with
// at least 5 data directories, all inside `size`).
bool ReadPeHeaderFields(const uint8_t* bytes, size_t size, PeHeaderFields& fields);

inline bool IsCodeSigned(const PeHeaderFields& fields) {
  return fields.certificateTableOffset != 0 && fields.certificateTableSize != 0;
}
