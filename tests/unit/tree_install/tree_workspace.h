// A workspace laid down the way the bootstrapper writes a layout package's: each source under
// its entry name (a record and its key-0 block, or the plain bytes) and the layout entry signed
// with test key 0. Built with the project's record writer and signer; the layout itself with
// tree_layout::Encode, whose own checks have their tests beside the reader.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/tree_layout.h"
#include "io/package_record.h"
#include "support/byte_builders.h"

struct TreeWorkspace {
  tree_layout::Layout layout;
  std::vector<Bytes> regions;             // by source
  std::map<std::string, Bytes> contents;  // by file path
  PackageCodec codec = PackageCodec::Zlib;

  uint32_t AddSource(tree_layout::SourceKind kind, const Bytes& plain);
  void AddFile(const std::string& path, const Bytes& content, uint32_t first, uint32_t count,
               uint64_t offset, uint32_t time = 1700000000);
  // One file, one source.
  void Whole(const std::string& path, const Bytes& content, tree_layout::SourceKind kind,
             uint32_t time = 1700000000);
  // Files one after another in one record.
  void Solid(const std::vector<std::pair<std::string, Bytes>>& files);
  void Empty(const std::string& path) { AddFile(path, {}, 0, 0, 0); }

  // The layout entry: the encoded layout as a record, signed with test key `signerIndex`.
  Bytes LayoutEntry(int signerIndex = 0) const;
  // Writes every source and the layout entry into `folder`.
  void LayDown(const std::filesystem::path& folder, int signerIndex = 0) const;
};

Bytes PatternBytes(size_t length, uint32_t seed);

// True when tree_layout::Decode reads back what tree_layout::Encode writes; the tests that open
// a layout entry skip themselves, saying so, while it does not.
bool LayoutRoundTrips();
