// The three closing-block searches and their order. They read only through CGenFile, so they
// run over a disk file or a memory view alike; every read is bounds-checked against the file.
#include <climits>
#include <cstring>

#include "auth/auth.h"
#include "auth/block_format.h"
#include "auth/hex_text.h"
#include "auth/pe_header.h"

namespace {

using namespace auth_format;

bool ReadAt(CGenFile& file, uint32_t position, void* destination, uint32_t length) {
  uint32_t count = 0;
  return SeekToOffset(file, position) && file.Read(destination, length, &count) && count == length;
}

bool MagicAt(CGenFile& file, uint32_t position, const char* magic) {
  uint8_t bytes[kMagicSize];
  return ReadAt(file, position, bytes, kMagicSize) && std::memcmp(bytes, magic, kMagicSize) == 0;
}

// The file's size when every position in it fits a CGenFile position, else 0 (no block).
uint32_t SearchableSize(CGenFile& file) {
  const uint32_t size = file.GetSize();
  return size <= INT32_MAX ? size : 0;  // positions are signed 32-bit
}

// Where the certificate table a PE header names lies against the file's end.
enum class TablePlace { None, Last, NotLast };

TablePlace CertificateTablePlace(CGenFile& file, uint32_t size, uint32_t& tableOffset) {
  PeHeaderFields fields;
  if (!ReadPeHeaderFields(file, fields) || fields.certificateTableOffset == 0) {
    return TablePlace::None;
  }
  tableOffset = fields.certificateTableOffset;
  return tableOffset <= size && fields.certificateTableSize == size - tableOffset
             ? TablePlace::Last
             : TablePlace::NotLast;
}

// Steps back over the zero bytes (at most 7) that align a certificate table after the block.
uint32_t SkipAlignment(CGenFile& file, uint32_t tableOffset) {
  uint32_t end = tableOffset;
  if (end <= 7) return end;
  for (int i = 0; i < 7; ++i) {
    uint8_t byte = 0;
    // A non-zero or unreadable byte ends the alignment; further reads could not move it.
    if (!ReadAt(file, end - 1, &byte, 1) || byte != 0) break;
    --end;
  }
  return end;
}

// Where a closing block must end: the file's end, or, when the PE header names a certificate
// table, just before the table and its alignment zeros. The code signature covers neither the
// table nor its size in the header, so whoever can grow the table (or append after it) without
// breaking that signature must not be able to place a block there. Authenticode keeps the
// table last; false when the named table does not end the file.
bool ClosingBlockEnd(CGenFile& file, uint32_t& end) {
  const uint32_t size = SearchableSize(file);
  uint32_t table = 0;
  switch (CertificateTablePlace(file, size, table)) {
    case TablePlace::None:
      end = size;
      return true;
    case TablePlace::Last:
      end = SkipAlignment(file, table);
      return true;
    case TablePlace::NotLast:
      break;
  }
  return false;
}

// Scans backwards from size - 8 for `magic`, over at most 100 candidates and never position 0.
// The match nearest the end is the result, unless the scan meets `decisiveMatch` matches: then
// the last one met is, and the scan stops there. -1 when nothing matches.
int64_t FindClosingMagic(CGenFile& file, uint32_t size, const char* magic,
                         uint32_t decisiveMatch) {
  if (size <= kMagicSize) return -1;
  const uint32_t highest = size - kMagicSize;
  const uint32_t lowest = highest > kTextScanCandidates ? highest - (kTextScanCandidates - 1) : 1;
  uint8_t window[kTextScanCandidates - 1 + kMagicSize];
  const uint32_t windowLength = size - lowest;
  if (!ReadAt(file, lowest, window, windowLength)) return -1;

  int64_t found = -1;
  uint32_t matches = 0;
  for (uint32_t position = highest;; --position) {
    if (std::memcmp(window + (position - lowest), magic, kMagicSize) == 0) {
      if (found < 0) found = position;
      if (++matches == decisiveMatch) return position;
    }
    if (position == lowest) break;
  }
  return found;
}

// Reads a text block whose closing magic is at `closing`: checks the opening magic
// `closingOffset` bytes before it and converts the hexadecimal text between the two.
bool ReadTextBlock(CGenFile& file, int64_t closing, uint32_t closingOffset, const char* magic,
                   AuthBlockKind kind, uint32_t payloadLength, AuthBlock& block) {
  if (closing < closingOffset) return false;
  const uint32_t opening = static_cast<uint32_t>(closing) - closingOffset;
  uint8_t bytes[kTextSignatureClosingOffset + kMagicSize];
  if (!ReadAt(file, opening, bytes, closingOffset + kMagicSize)) return false;
  if (std::memcmp(bytes, magic, kMagicSize) != 0) return false;
  block = AuthBlock{};
  block.kind = kind;
  block.signedEnd = opening;
  HexTextToBytes(bytes + kMagicSize, payloadLength, block.payload);
  return true;
}

}  // namespace

bool FindBinarySignature(CGenFile& file, AuthBlock& block) {
  uint32_t blockEnd = 0;
  if (!ClosingBlockEnd(file, blockEnd) || blockEnd < kBinarySignatureBlockSize ||
      !MagicAt(file, blockEnd - kMagicSize, kBinarySignatureMagic)) {
    return false;
  }
  const uint32_t start = blockEnd - kBinarySignatureBlockSize;
  AuthBlock found;
  found.kind = AuthBlockKind::BinarySignature;
  found.signedEnd = start;
  if (!ReadAt(file, start, found.payload, kSignatureSize)) return false;
  block = found;
  return true;
}

bool FindTextSignature(CGenFile& file, AuthBlock& block) {
  uint32_t end = 0;
  if (!ClosingBlockEnd(file, end)) return false;
  // Two blocks back to back put three magics in the window (newer closing, newer opening,
  // older closing): the third match means the older block is the one that counts.
  const int64_t closing = FindClosingMagic(file, end, kTextSignatureMagic, 3);
  return closing >= 0 &&
         ReadTextBlock(file, closing, kTextSignatureClosingOffset, kTextSignatureMagic,
                       AuthBlockKind::TextSignature, kSignatureSize, block);
}

bool FindTextDigest(CGenFile& file, AuthBlock& block) {
  uint32_t end = 0;
  if (!ClosingBlockEnd(file, end)) return false;
  const int64_t closing = FindClosingMagic(file, end, kTextDigestMagic, 1);
  return closing >= 0 &&
         ReadTextBlock(file, closing, kTextDigestClosingOffset, kTextDigestMagic,
                       AuthBlockKind::TextDigest, kMd5Size, block);
}

ResultCode FindAuthBlockIn(CGenFile& file, AuthBlock& block) {
  if (FindBinarySignature(file, block) || FindTextSignature(file, block) ||
      FindTextDigest(file, block)) {
    return kOk;
  }
  return kResultNotAuthentic;
}

CertificateTableFault FindCertificateTableFault(CGenFile& file) {
  const uint32_t size = SearchableSize(file);
  uint32_t table = 0;
  switch (CertificateTablePlace(file, size, table)) {
    case TablePlace::None:
      return CertificateTableFault::None;
    case TablePlace::NotLast:
      return CertificateTableFault::TableNotLast;
    case TablePlace::Last:
      break;
  }
  // The file's last bytes, where the search no longer looks once a table is named.
  const bool inside = (size >= kMagicSize &&
                       MagicAt(file, size - kMagicSize, kBinarySignatureMagic)) ||
                      FindClosingMagic(file, size, kTextSignatureMagic, 1) >= 0 ||
                      FindClosingMagic(file, size, kTextDigestMagic, 1) >= 0;
  return inside ? CertificateTableFault::BlockInsideTable : CertificateTableFault::None;
}
