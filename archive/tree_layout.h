// The layout entry: the tree of files a package installs, read by the stock setup and sfxentry
// and written by sfxpack. The bootstrapper never reads it; to the bootstrapper it is one more
// entry (a package record and its key-0 block) under a reserved bare name, covered by the
// closing signature like every other.
//
// The files' bytes lie in the package's other entries, its *sources*, in two forms: a record
// (a package record and its block, decoded by the reader) or stored (the plain bytes, which the
// bootstrapper copies into its workspace as they are). A file's bytes are `size` bytes of the
// concatenation of its sources, from `offset` in the first: one source whole; a slice of a
// solid source that holds several files one after another; or a large file's parts, one source
// each. Byte by byte (little-endian), after the record is decoded:
//
//   magic "QVRtree\x1a", u32 version (1), u32 flags (0),
//   u32 source count, u32 folder count, u32 file count,
//   sources: u8 kind (1 record, 2 stored), u64 size (the bytes it yields), u16 name length,
//            the entry name (8-bit, bare);
//   folders: u16 path length, the path (UTF-8, archive/tree_path.h) - folders to create even
//            when no file lies in them;
//   files:   u16 path length, the path, u64 size, u32 time (seconds since 1970, UTC),
//            32-byte SHA-256 of the file's bytes, u32 first source, u32 source count,
//            u64 offset in the first source.
//
// A file of size 0 has no source (count 0, first and offset 0). The files with bytes come in
// the order of their bytes in the sources (first source, then offset) without overlapping, so a
// reader installs them in one pass over the sources; a file with several sources takes at least
// one byte of each.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tree_layout {

// The layout's own entry name, and the prefix of the names sfxpack gives the entries it makes
// up (a solid block, a part, a file under a folder or with a name the directory cannot hold).
// No input file may be given a top-level name starting with the prefix, in any letter case.
constexpr char kEntryName[] = "~sfx.layout";
constexpr char kSyntheticPrefix[] = "~sfx.";

constexpr size_t kMagicSize = 8;
constexpr char kMagic[kMagicSize + 1] = "QVRtree\x1a";
constexpr uint32_t kVersion = 1;
constexpr size_t kSha256Size = 32;

enum class SourceKind : uint8_t { Record = 1, Stored = 2 };

struct Source {
  SourceKind kind = SourceKind::Record;
  uint64_t size = 0;  // decoded bytes of a record; the file's length when stored
  std::string entryName;
};

struct File {
  std::string path;
  uint64_t size = 0;
  uint32_t time = 0;
  uint8_t sha256[kSha256Size] = {};
  uint32_t firstSource = 0;
  uint32_t sourceCount = 0;
  uint64_t offset = 0;
};

struct Layout {
  std::vector<Source> sources;
  std::vector<std::string> folders;
  std::vector<File> files;
};

// The synthetic entry name of number `index`: the prefix and the number in decimal.
std::string SyntheticName(uint32_t index);

std::vector<uint8_t> Encode(const Layout& layout);

// Reads and checks a layout: the magic and version; every count against the bytes left; every
// source's kind and bare name; every path (tree_path::CheckPath); every file's sources in range,
// its bytes inside them and in order as above. False with an English reason on the first fault;
// `layout` is then unspecified.
bool Decode(const uint8_t* bytes, size_t length, Layout& layout, std::string& reason);

}  // namespace tree_layout
