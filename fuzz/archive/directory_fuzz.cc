// Arbitrary bytes as a decoded directory: the walk must neither crash nor read outside them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/sfx_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  // A copy of exactly the input, so that any read past its end is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  CMFile view;
  view.Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  SfxArchive archive;
  const ResultCode result = archive.ParseDirectory(view);
  if (result == 0 && archive.mode != 0) __builtin_trap();
  for (const SfxEntry& entry : archive.entries) {
    if (entry.time < 0 || entry.time > static_cast<int64_t>(UINT32_MAX)) __builtin_trap();
  }
  return 0;
}
