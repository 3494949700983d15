// One-call decoding of a raw LZMA stream after its 5 property bytes, without the encoder.
#include <LzmaDec.h>

#include <new>

#include "io/data_packer.h"
#include "io/lzma_allocator.h"

namespace {

constexpr uint32_t kPropertiesSize = LZMA_PROPS_SIZE;

void* Allocate(void*, size_t size) { return ::operator new(size, std::nothrow); }
void Free(void*, void* address) { ::operator delete(address); }

}  // namespace

ISzAlloc g_lzmaAllocator = {Allocate, Free};

int LzmaDecompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                   uint32_t* destinationLength) {
  if (sourceLength < kPropertiesSize) {
    *destinationLength = 0;
    return SZ_ERROR_INPUT_EOF;
  }
  SizeT stream_length = sourceLength - kPropertiesSize;
  SizeT produced = *destinationLength;
  ELzmaStatus status;
  SRes result = LzmaDecode(destination, &produced, source + kPropertiesSize, &stream_length,
                           source, kPropertiesSize, LZMA_FINISH_ANY, &status, &g_lzmaAllocator);
  *destinationLength = static_cast<uint32_t>(produced);
  if (result != SZ_OK) return result;
  return stream_length == sourceLength - kPropertiesSize ? 0 : DataPackerLzma::kInputNotConsumed;
}
