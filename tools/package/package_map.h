// The parts of a package, found from its own bytes without authenticating it: the closing block
// and the trailer at the signed-range end, the directory the trailer points at, the entries the
// directory lists and the image in front of the first entry (sfxpack compare).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class PartKind {
  Image,            // the stub, up to its signature block (its key block apart)
  KeyBlock,         // the stub's key block: the public keys the build stamped
  ImageBlock,       // the binary signature block over the image
  Record,           // an entry's packed record
  RecordBlock,      // the binary signature block after an entry's record
  Directory,        // the directory record
  DirectoryBlock,   // the binary signature block after the directory record
  Trailer,
  ClosingBlock,     // binary or text signature, or digest
  AfterClosing,     // whatever follows the closing block (an Authenticode certificate table)
};

struct PackagePart {
  PartKind kind = PartKind::Image;
  uint32_t offset = 0;
  uint32_t length = 0;
  std::string entry;  // Record and RecordBlock: the entry's name, UTF-8
};

// True for the kinds that hold a signature (or the closing digest), and the stub's key block:
// the bytes a rebuild with another key set changes.
bool IsSignatureBlock(PartKind kind);

// "the signature block of entry 'setup.exe'" and the like.
std::string DescribePart(const PackagePart& part);

// The parts in file order. A signature block counts only where its magic is in place. False
// with a one-line reason when the file has no closing block, no trailer before it, or a
// directory that cannot be read or that needs more than an unauthenticated file may cost (its
// record claims more than the file's size or 64 MiB, or it lists more entries than the file can
// store: archive/read_ahead.h); the parts found so far stay in `parts`.
bool MapPackage(const std::vector<uint8_t>& bytes, std::vector<PackagePart>& parts,
                std::wstring& error);

// The part that holds byte `offset`, or null for bytes no part covers.
const PackagePart* PartAt(const std::vector<PackagePart>& parts, uint32_t offset);
