#include <LzmaEnc.h>

#include "io/data_packer.h"
#include "io/lzma_allocator.h"

namespace {

constexpr uint32_t kPropertiesSize = LZMA_PROPS_SIZE;

// The level-5 settings, spelled out so that no library default can change the stream.
CLzmaEncProps Level5Properties() {
  CLzmaEncProps properties;
  LzmaEncProps_Init(&properties);
  properties.level = 5;
  properties.dictSize = 1u << 24;
  properties.lc = 3;
  properties.lp = 0;
  properties.pb = 2;
  properties.algo = 1;
  properties.fb = 32;
  properties.btMode = 1;
  properties.numHashBytes = 4;
  properties.mc = 32;
  properties.writeEndMark = 0;
  properties.numThreads = 1;
  return properties;
}

// The encoder's stream interfaces over ours; the SDK's table is the first member, so the
// encoder's pointer to it is a pointer to the whole.
struct InStream {
  ISeqInStream table;
  PackerInput* input;
  bool failed;
};
struct OutStream {
  ISeqOutStream table;
  PackerOutput* output;
  bool failed;
};

SRes ReadInput(void* stream, void* buffer, size_t* size) {
  auto* in = static_cast<InStream*>(stream);
  size_t count = 0;
  if (*size != 0 && !in->input->Read(static_cast<uint8_t*>(buffer), *size, count)) {
    in->failed = true;
    *size = 0;
    return SZ_ERROR_READ;
  }
  *size = count;
  return SZ_OK;
}

size_t WriteOutput(void* stream, const void* bytes, size_t size) {
  auto* out = static_cast<OutStream*>(stream);
  if (!out->output->Write(static_cast<const uint8_t*>(bytes), size)) {
    out->failed = true;
    return 0;
  }
  return size;
}

}  // namespace

int DataPackerLzma::Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                             uint32_t* destinationLength) {
  if (*destinationLength <= kPropertiesSize) return kDestinationTooSmall;
  CLzmaEncProps properties = Level5Properties();
  // The encoder's own reduce-size setting: a dictionary no larger than the input needs (from
  // 64 KiB up; inputs of 16 MiB and more keep the level-5 dictionary). Setting up a 16 MiB
  // dictionary for a small file cost far more than compressing it.
  properties.reduceSize = sourceLength;
  SizeT stream_length = *destinationLength - kPropertiesSize;
  SizeT properties_length = kPropertiesSize;
  SRes result = LzmaEncode(destination + kPropertiesSize, &stream_length, source, sourceLength,
                           &properties, destination, &properties_length, 0, nullptr,
                           &g_lzmaAllocator, &g_lzmaAllocator);
  *destinationLength = static_cast<uint32_t>(stream_length + kPropertiesSize);
  return result;
}

// The steps of LzmaEncode with the SDK's stream encoder in place of its memory encoder. The
// stream matches: the match finder reads ahead further than any match or price look-ahead
// reaches, so how the input arrives never shows in the output.
int DataPackerLzma::CompressStream(PackerInput& source, uint32_t sourceLength,
                                   PackerOutput& destination) {
  CLzmaEncHandle encoder = LzmaEnc_Create(&g_lzmaAllocator);
  if (encoder == nullptr) return SZ_ERROR_MEM;
  CLzmaEncProps properties = Level5Properties();
  properties.reduceSize = sourceLength;  // as in Compress
  InStream in = {{ReadInput}, &source, false};
  OutStream out = {{WriteOutput}, &destination, false};
  uint8_t header[kPropertiesSize];
  SizeT headerLength = kPropertiesSize;
  SRes result = LzmaEnc_SetProps(encoder, &properties);
  if (result == SZ_OK) result = LzmaEnc_WriteProperties(encoder, header, &headerLength);
  if (result == SZ_OK && !destination.Write(header, headerLength)) out.failed = true;
  if (result == SZ_OK && !out.failed) {
    result = LzmaEnc_Encode(encoder, &out.table, &in.table, nullptr, &g_lzmaAllocator, &g_lzmaAllocator);
  }
  LzmaEnc_Destroy(encoder, &g_lzmaAllocator, &g_lzmaAllocator);
  if (in.failed) return kInputFailed;
  if (out.failed) return kOutputFailed;
  return result;
}

uint32_t DataPackerLzma::MaxPackedSize(uint32_t inputLength) {
  return inputLength * 11 / 10 + 16384;
}
