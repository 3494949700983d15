// The packed record: a 24-byte header (16-byte magic naming the codec, unpacked size, packed
// size; little-endian) followed by the payload.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "io/data_packer.h"
#include "io/gen_file.h"
#include "base/result_codes.h"

enum class PackageCodec : uint32_t { Zlib = 1, Lzma = 2 };

struct PackageRecord {
  static constexpr uint32_t kHeaderSize = 24;
  static constexpr uint32_t kMagicSize = 16;
  static constexpr char kMagicZlib[kMagicSize + 1] = "QVRsetupFPkgFile";
  static constexpr char kMagicLzma[kMagicSize + 1] = "QVRsetupFPkgFil3";
};

// Decodes the record that starts at offset 0 of `input`. Bytes after the payload are ignored.
// Returns 0 and hands the decoded bytes to `out` (length in `outLength`, at most the header's
// unpacked size); 8 when memory runs short or the payload reaches past the input's end;
// 0x20000011 for an unknown magic, unreadable size fields or undecodable data. `out` is left
// untouched when the magic does not match and is empty after any later failure.
ResultCode ReadPackageRecord(CGenFile& input, std::unique_ptr<uint8_t[]>& out,
                             uint32_t& outLength);

// Decodes the record in the region [offset, offset + length) of `file`: 0 and the decoded bytes
// as ReadPackageRecord gives them; 1006 when the region cannot be reached or runs more than the
// file's own length past its end (refused before anything is allocated); 8 when the region's
// block cannot be allocated; else ReadPackageRecord's result.
ResultCode ReadPackageRecordAt(CGenFile& file, uint32_t offset, uint32_t length,
                               std::unique_ptr<uint8_t[]>& out, uint32_t& outLength);

// Encodes `length` bytes into a complete record (header and payload) with the given codec,
// LZMA at the level-5 settings. Returns 0, or 8 when memory runs short, or 0x20000011 when
// the codec fails.
ResultCode WritePackageRecord(PackageCodec codec, const uint8_t* data, uint32_t length,
                              std::vector<uint8_t>& record);

// A record kept in pieces (their bytes in order are the record's), so that a large one needs
// neither one block of its whole size nor a copy as it grows.
using RecordPieces = std::vector<std::vector<uint8_t>>;

// WriteStreamedRecord's result when the input fails or ends before `length` bytes.
constexpr ResultCode kRecordInputFailed = kErrReadFault;

// The record WritePackageRecord writes for the first `length` bytes of `input`, encoded as they
// are read: what is held is the packed output, never the input. Returns 0; 8 when memory runs
// short; kRecordInputFailed; 0x20000011 when the codec fails. `record` is empty after a failure.
ResultCode WriteStreamedRecord(PackageCodec codec, PackerInput& input, uint32_t length,
                               RecordPieces& record);

// The unpacked size that the header of the record in [offset, offset + length) of `file`
// claims, read without decoding anything: false when the region is implausible, the header
// cannot be read or its magic is unknown.
bool PeekPackageRecordUnpackedSize(CGenFile& file, uint32_t offset, uint32_t length,
                                   uint32_t& unpackedSize);
