/*
 * Builds tree layouts for the install tests and writes the workspace files that go with them.
 * AddSource appends a source with a synthetic entry name, plus its region: the plain bytes for a
 * stored source, or otherwise a record in `codec` followed by a block signed with a test key.
 * AddFile records a file's path, size, time, SHA-256 and source span, and keeps the expected bytes
 * by path. Whole and Solid build on those two calls. LayDown then writes each region under its
 * source's entry name, followed by the signed layout entry.
 */
#include "tree_workspace.h"

#include <gtest/gtest.h>

#include "auth/sha256_digest.h"
#include "auth/signing.h"
#include "support/scratch_folder.h"
#include "support/test_keys.h"

using tree_layout::SourceKind;

// Deterministic for a given seed. The state advances once per 64-byte block, and `i / 64` is
// constant inside a block, so all 64 bytes of a block share one value; the cast keeps only the low
// 8 bits.
Bytes PatternBytes(size_t length, uint32_t seed) {
  Bytes bytes(length);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < length; ++i) {
    if (i % 64 == 0) state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>((state >> 16) + i / 64);
  }
  return bytes;
}

namespace {

// The signature is made over the record's bytes and its block is appended to them. A failing write
// or sign is reported through EXPECT, but the bytes built so far are still returned.
Bytes SignedRecord(PackageCodec codec, const Bytes& plain, int signerIndex) {
  Bytes record;
  EXPECT_EQ(kOk, WritePackageRecord(codec, plain.data(), static_cast<uint32_t>(plain.size()),
                                    record));
  Bytes block;
  EXPECT_EQ(kOk, SignBinaryBlock(TestKeys()[signerIndex], record.data(),
                                 static_cast<uint32_t>(record.size()), block));
  return Concat({record, block});
}

}  // namespace

// The index is the source count before the push, which keeps `regions[i]` paired with
// `layout.sources[i]`; `size` is the plain size, not the size of the record.
uint32_t TreeWorkspace::AddSource(SourceKind kind, const Bytes& plain) {
  const uint32_t index = static_cast<uint32_t>(layout.sources.size());
  tree_layout::Source source;
  source.kind = kind;
  source.size = plain.size();
  source.entryName = tree_layout::SyntheticName(index);
  layout.sources.push_back(source);
  regions.push_back(kind == SourceKind::Stored ? plain : SignedRecord(codec, plain, 0));
  return index;
}

// The digest comes from `content`. The source span (`first`, `count`, `offset`) is stored as given
// and not checked here.
void TreeWorkspace::AddFile(const std::string& path, const Bytes& content, uint32_t first,
                            uint32_t count, uint64_t offset, uint32_t time) {
  tree_layout::File file;
  file.path = path;
  file.size = content.size();
  file.time = time;
  Sha256(content.data(), content.size(), file.sha256);
  file.firstSource = first;
  file.sourceCount = count;
  file.offset = offset;
  layout.files.push_back(file);
  contents[path] = content;
}

void TreeWorkspace::Whole(const std::string& path, const Bytes& content, SourceKind kind,
                          uint32_t time) {
  // AddSource runs while the arguments are evaluated, so the new source's index becomes
  // `firstSource` with a count of 1 and offset 0.
  AddFile(path, content, AddSource(kind, content), 1, 0, time);
}

void TreeWorkspace::Solid(const std::vector<std::pair<std::string, Bytes>>& files) {
  Bytes all;
  std::vector<uint64_t> offsets;
  for (const auto& file : files) {
    // Offsets are the running total. For example, "alpha", "beta" and "gamma" land at 0, 5 and 9
    // in one 14-byte record.
    offsets.push_back(all.size());
    Append(all, file.second);
  }
  const uint32_t index = AddSource(SourceKind::Record, all);
  for (size_t i = 0; i < files.size(); ++i) {
    AddFile(files[i].first, files[i].second, index, 1, offsets[i]);
  }
}

Bytes TreeWorkspace::LayoutEntry(int signerIndex) const {
  return SignedRecord(codec, tree_layout::Encode(layout), signerIndex);
}

// Regions are written by the same index as their sources, and the layout entry is written after
// them; an existing file of the same name is overwritten.
void TreeWorkspace::LayDown(const std::filesystem::path& folder, int signerIndex) const {
  std::filesystem::create_directories(folder);
  for (size_t i = 0; i < regions.size(); ++i) {
    WriteWholeFile(folder / layout.sources[i].entryName, regions[i]);
  }
  WriteWholeFile(folder / tree_layout::kEntryName, LayoutEntry(signerIndex));
}

// Only the file and folder counts are compared after decoding, not the field values.
bool LayoutRoundTrips() {
  TreeWorkspace tree;
  tree.Whole("a/b.txt", Text("b"), SourceKind::Stored);
  tree.layout.folders = {"c"};
  const std::vector<uint8_t> bytes = tree_layout::Encode(tree.layout);
  tree_layout::Layout decoded;
  std::string reason;
  return tree_layout::Decode(bytes.data(), bytes.size(), decoded, reason) &&
         decoded.files.size() == 1 && decoded.folders.size() == 1;
}
