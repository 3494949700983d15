/*
 * Divides a package's bytes into labelled parts by working back from the end, without
 * authenticating anything. It finds the closing block, checks the trailer magic just before the
 * signed end and follows the trailer's directory offset. The directory is decoded within
 * read-ahead limits and its entries are walked. AddSigned splits each region that ends in a binary
 * signature block into content and block. The image runs from byte 0 to the lowest entry offset
 * and is then split around the stub's key block. Parts are appended in the order found and sorted
 * by offset at the end.
 */
#include "tools/package/package_map.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/read_ahead.h"
#include "archive/sfx_archive.h"
#include "auth/auth.h"
#include "auth/record_block.h"
#include "io/package_record.h"
#include "tools/package/key_block_image.h"
#include "tools/package/text_convert.h"

namespace {

using package_format::kTrailerMagic;
using package_format::kTrailerMagicSize;
using package_format::kTrailerSize;

uint32_t ClosingBlockSize(AuthBlockKind kind) {
  switch (kind) {
    case AuthBlockKind::BinarySignature:
      return kBinarySignatureBlockSize;
    case AuthBlockKind::TextSignature:
      return kTextSignatureBlockSize;
    case AuthBlockKind::TextDigest:
      return kTextDigestBlockSize;
  }
  // Reached only for a kind value outside the enumerators.
  return kBinarySignatureBlockSize;
}

bool EndsInBinaryBlock(const std::vector<uint8_t>& bytes, uint32_t end) {
  uint32_t signedLength = 0;
  return end <= bytes.size() && EndsInBinarySignatureBlock(bytes.data(), end, signedLength);
}

// The region [offset, offset + length) as content then its signature block, when it ends in
// one; all content otherwise.
void AddSigned(std::vector<PackagePart>& parts, PartKind content, PartKind block,
               const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t length,
               const std::string& entry = std::string()) {
  const uint32_t end = offset + length;
  // Checking the length first keeps the subtraction from going below zero. With a length of 1000,
  // the content is the first 1000 minus the block size bytes, and the block is the rest. A region
  // of length 0 adds nothing.
  if (length >= kBinarySignatureBlockSize && EndsInBinaryBlock(bytes, end)) {
    const uint32_t contentLength = length - kBinarySignatureBlockSize;
    if (contentLength > 0) parts.push_back({content, offset, contentLength, entry});
    parts.push_back({block, end - kBinarySignatureBlockSize, kBinarySignatureBlockSize, entry});
  } else if (length > 0) {
    parts.push_back({content, offset, length, entry});
  }
}

}  // namespace

// The image part, split around the stub's key block when it has one.
void SplitOffKeyBlock(std::vector<PackagePart>& parts, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].kind != PartKind::Image) continue;
    const PackagePart image = parts[i];
    size_t offset = 0;
    std::wstring reason;
    // The offset is searched from byte 0 over the image's length, which assumes the image starts
    // at 0, as MapPackage places it. When no key block is found, the parts stay as they were.
    if (!FindKeyBlock(bytes.data(), image.length, offset, reason) ||
        offset + kKeyBlockSize > image.length) {
      return;
    }
    const uint32_t start = static_cast<uint32_t>(offset);
    const uint32_t end = start + static_cast<uint32_t>(kKeyBlockSize);
    // The image is cut into three parts: the front keeps this slot, while the key block and the
    // remainder are appended and later put in place by the sort.
    parts[i] = {PartKind::Image, image.offset, start, std::string()};
    parts.push_back({PartKind::KeyBlock, start, end - start, std::string()});
    parts.push_back({PartKind::Image, end, image.length - end, std::string()});
    return;
  }
}

bool IsSignatureBlock(PartKind kind) {
  return kind == PartKind::KeyBlock || kind == PartKind::ImageBlock || kind == PartKind::RecordBlock ||
         kind == PartKind::DirectoryBlock || kind == PartKind::ClosingBlock;
}

std::string DescribePart(const PackagePart& part) {
  switch (part.kind) {
    case PartKind::Image:
      return "the stub image";
    case PartKind::KeyBlock:
      return "the stub's key block";
    case PartKind::ImageBlock:
      return "the image's signature block";
    case PartKind::Record:
      return "the record of entry '" + part.entry + "'";
    case PartKind::RecordBlock:
      return "the signature block of entry '" + part.entry + "'";
    case PartKind::Directory:
      return "the directory record";
    case PartKind::DirectoryBlock:
      return "the directory's signature block";
    case PartKind::Trailer:
      return "the trailer";
    case PartKind::ClosingBlock:
      return "the closing block";
    case PartKind::AfterClosing:
      return "the bytes after the closing block";
  }
  return "";
}

bool MapPackage(const std::vector<uint8_t>& bytes, std::vector<PackagePart>& parts,
                std::wstring& error) {
  parts.clear();
  // This keeps the size within uint32 and within the int32 Seek offset used below.
  if (bytes.size() > 0x7FFFFFFF) {
    error = L"is 2 GiB or larger";
    return false;
  }
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  CMFile file;
  file.Open(bytes.data(), size);
  AuthBlock block;
  if (FindAuthBlockIn(file, block) != kOk) {
    error = L"has no closing block";
    return false;
  }
  const uint32_t end = block.signedEnd;
  // This clamps to the bytes actually present, so a truncated closing block gives a shorter part.
  const uint32_t closingSize = std::min(ClosingBlockSize(block.kind), size - end);
  parts.push_back({PartKind::ClosingBlock, end, closingSize, ""});
  if (size - end > closingSize) {
    parts.push_back({PartKind::AfterClosing, end + closingSize, size - end - closingSize, ""});
  }
  // The size check comes before the subtraction, so the magic is never read from in front of the
  // buffer.
  if (end < kTrailerSize || std::memcmp(bytes.data() + end - kTrailerMagicSize, kTrailerMagic,
                                        kTrailerMagicSize) != 0) {
    error = L"has no package trailer before its closing block";
    return false;
  }
  const uint32_t trailer = end - kTrailerSize;
  parts.push_back({PartKind::Trailer, trailer, kTrailerSize, ""});

  file.Seek(static_cast<int32_t>(trailer), kSeekBegin);
  const uint32_t directoryOffset = ReadU32(file);
  // Nothing here is authenticated: the directory is decoded and walked only within the bounds
  // the bootstrapper keeps before its check, and a package that needs more is refused.
  uint32_t claimed = 0;
  // The record is refused here only when its header can be read and it claims too much. Any other
  // failure falls through to the read below, which reports the general error.
  if (directoryOffset < trailer &&
      PeekPackageRecordUnpackedSize(file, directoryOffset, trailer - directoryOffset, claimed) &&
      claimed > read_ahead::DecodeLimit(size)) {
    error = L"has a directory record that claims " + std::to_wstring(claimed) +
            L" bytes, more than an unauthenticated file of " + std::to_wstring(size) +
            L" bytes is decoded to";
    return false;
  }
  std::unique_ptr<uint8_t[]> directory;
  uint32_t directoryLength = 0;
  if (directoryOffset >= trailer ||
      ReadPackageRecordAt(file, directoryOffset, trailer - directoryOffset, directory,
                          directoryLength) != kOk) {
    error = L"has a directory that cannot be read";
    return false;
  }
  // The directory region runs from its offset to the trailer, so a signature block at its end is
  // split off.
  AddSigned(parts, PartKind::Directory, PartKind::DirectoryBlock, bytes, directoryOffset,
            trailer - directoryOffset);

  SfxArchive archive;  // only its directory walk
  archive.entryLimit = read_ahead::EntryLimit(size);
  CMFile view;
  view.Open(static_cast<const uint8_t*>(directory.get()), directoryLength);
  archive.ParseDirectory(view);
  if (archive.entryLimitReached) {
    error = L"has a directory that lists more entries than a file of its size can hold";
    return false;
  }
  uint32_t firstEntry = directoryOffset;
  for (const SfxEntry& entry : archive.entries) {
    // The entry must lie wholly before the directory, tested without overflow. For example, with
    // the directory at 1000, an entry of length 300 at 800 is skipped because 800 > 700. Skipped
    // entries leave their bytes uncovered by any part.
    if (entry.length > directoryOffset || entry.offset > directoryOffset - entry.length) continue;
    AddSigned(parts, PartKind::Record, PartKind::RecordBlock, bytes, entry.offset, entry.length,
              WideToUtf8(entry.name));
    firstEntry = std::min(firstEntry, entry.offset);
  }
  // firstEntry starts at the directory offset, so with no usable entries the image runs up to the
  // directory.
  AddSigned(parts, PartKind::Image, PartKind::ImageBlock, bytes, 0, firstEntry);
  SplitOffKeyBlock(parts, bytes);
  std::sort(parts.begin(), parts.end(),
            [](const PackagePart& a, const PackagePart& b) { return a.offset < b.offset; });
  return true;
}

const PackagePart* PartAt(const std::vector<PackagePart>& parts, uint32_t offset) {
  for (const PackagePart& part : parts) {
    // Written as a difference so that offset plus length cannot overflow. A zero-length part never
    // matches, and the first matching part wins.
    if (offset >= part.offset && offset - part.offset < part.length) return &part;
  }
  return nullptr;
}
