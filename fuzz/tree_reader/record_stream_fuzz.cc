// Feeds arbitrary bytes to the streaming record decoder as the region [0, size) of a memory
// view: whatever the bytes, the result is one of the contract's codes and a success hands on
// exactly the header's unpacked size, in pieces no larger than the decoder's buffers.
#include <cstddef>
#include <cstdint>

#include "io/gen_file.h"
#include "io/record_stream.h"

namespace {

// The LZMA window is the smaller of the properties' dictionary and the unpacked size; sizes
// beyond this would only trip the fuzzer's own allocation limit.
constexpr uint32_t kMaxUnpackedSize = 16u << 20;

uint32_t DeclaredUnpackedSize(const uint8_t* data, size_t size) {
  if (size < 20) return 0;
  return static_cast<uint32_t>(data[16]) | static_cast<uint32_t>(data[17]) << 8 |
         static_cast<uint32_t>(data[18]) << 16 | static_cast<uint32_t>(data[19]) << 24;
}

class CountingOutput final : public PackerOutput {
 public:
  bool Write(const uint8_t* bytes, size_t length) override {
    if (bytes == nullptr || length == 0 || length > (64u << 10)) __builtin_trap();
    total += length;
    return true;
  }
  uint64_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX || DeclaredUnpackedSize(data, size) > kMaxUnpackedSize) return 0;
  static const uint8_t kEmpty = 0;
  CMFile view;
  view.Open(size == 0 ? &kEmpty : data, static_cast<uint32_t>(size));
  CountingOutput output;
  uint32_t unpacked = 0;
  const ResultCode result =
      DecodeRecordStream(view, 0, static_cast<uint32_t>(size), output, &unpacked);
  if (result != kOk && result != kErrNotEnoughMemory && result != kResultBadRecord &&
      result != kErrReadFault) {
    __builtin_trap();
  }
  if (output.total > unpacked) __builtin_trap();
  if (result == kOk && output.total != unpacked) __builtin_trap();
  return 0;
}
