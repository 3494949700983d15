#include <new>

#include "io/gen_file.h"
#include "io/package_record.h"
#include "sfxentry/entry_steps.h"
#include "sfxentry/sfxentry.h"

namespace sfxentry {

namespace {

// The header's two size fields follow the magic (io/package_record.h): unpacked, then packed.
bool ReadSizeFields(const uint8_t* bytes, uint32_t length, uint32_t& unpackedSize,
                    uint32_t& packedSize) {
  CMFile view;
  return length >= PackageRecord::kHeaderSize && view.Open(bytes, length) &&
         view.Seek(PackageRecord::kMagicSize, kSeekBegin) >= 0 &&
         ReadU32Checked(view, unpackedSize) && ReadU32Checked(view, packedSize);
}

}  // namespace

int DecodeRecord(const uint8_t* bytes, uint32_t length, std::unique_ptr<uint8_t[]>& out,
                 uint32_t& outLength, uint32_t maxOutLength) {
  uint32_t unpackedSize = 0;
  uint32_t packedSize = 0;
  if (!ReadSizeFields(bytes, length, unpackedSize, packedSize)) return SFXENTRY_E_NOT_A_RECORD;
  if (unpackedSize > maxOutLength) return SFXENTRY_E_TOO_LARGE;
  CMFile view;
  view.Open(bytes, length);
  // The reader leaves its output untouched only when the magic does not match, so a marker
  // buffer tells an unknown codec from a payload that does not decode.
  std::unique_ptr<uint8_t[]> decoded(new (std::nothrow) uint8_t[1]);
  if (!decoded) return SFXENTRY_E_MEMORY;
  uint32_t produced = 0;
  const ResultCode result = ReadPackageRecord(view, decoded, produced);
  if (result == kErrNotEnoughMemory) {
    // 8 also stands for a payload that reaches past the end; the header says which it was.
    return packedSize > length - PackageRecord::kHeaderSize ? SFXENTRY_E_TRUNCATED
                                                             : SFXENTRY_E_MEMORY;
  }
  if (result != kOk) return decoded ? SFXENTRY_E_NOT_A_RECORD : SFXENTRY_E_CORRUPT;
  if (produced != unpackedSize) return SFXENTRY_E_CORRUPT;
  out = std::move(decoded);
  outLength = produced;
  return SFXENTRY_OK;
}

}  // namespace sfxentry
