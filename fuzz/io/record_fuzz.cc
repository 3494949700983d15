// Feeds arbitrary bytes to the package record reader through a read-only memory view.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/gen_file.h"
#include "io/package_record.h"

namespace {

// The reader allocates the header's unpacked size before decoding (a checked allocation);
// sizes beyond this would only trip the fuzzer's own allocation limit.
constexpr uint32_t kMaxUnpackedSize = 16u << 20;

uint32_t DeclaredUnpackedSize(const uint8_t* data, size_t size) {
  if (size < 20) return 0;
  return static_cast<uint32_t>(data[16]) | static_cast<uint32_t>(data[17]) << 8 |
         static_cast<uint32_t>(data[18]) << 16 | static_cast<uint32_t>(data[19]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX || DeclaredUnpackedSize(data, size) > kMaxUnpackedSize) return 0;
  static const uint8_t kEmpty = 0;
  CMFile view;
  view.Open(size == 0 ? &kEmpty : data, static_cast<uint32_t>(size));
  std::unique_ptr<uint8_t[]> out;
  uint32_t length = 0;
  ResultCode result = ReadPackageRecord(view, out, length);
  if (result == kOk && out == nullptr) __builtin_trap();
  if (result != kOk && result != kErrNotEnoughMemory && result != kResultBadRecord)
    __builtin_trap();
  if (result == kOk && length > DeclaredUnpackedSize(data, size)) __builtin_trap();
  return 0;
}
