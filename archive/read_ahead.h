// What may be decoded from a package before its signature has been checked. The bootstrapper
// reads ahead while the check runs and sfxpack maps packages it never authenticates: a file
// that is then refused must not have cost much more than itself, so every decoding done
// before a passing check is bounded by the file's own size and a fixed cap, and whatever lies
// beyond waits for the check (or, where no check comes, is refused).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "auth/auth.h"
#include "io/package_record.h"

namespace read_ahead {

constexpr uint32_t kDecodeCap = 64u << 20;

// The largest unpacked size a record of a file of `fileSize` bytes may claim and still be
// decoded before the check.
constexpr uint32_t DecodeLimit(uint32_t fileSize) { return std::min(fileSize, kDecodeCap); }

// An authentic package stores every entry it lists as a record (at least its header) followed
// by the entry's signature block, so a file of n bytes holds at most n / 72 entries that do
// not overlap. Before the check a directory walk keeps at most that many, and no more than the
// cap allows; a directory that lists more is walked after the check.
constexpr uint32_t kSmallestStoredEntry = PackageRecord::kHeaderSize + kBinarySignatureBlockSize;
constexpr size_t EntryLimit(uint32_t fileSize) {
  return DecodeLimit(fileSize) / kSmallestStoredEntry;
}

}  // namespace read_ahead
