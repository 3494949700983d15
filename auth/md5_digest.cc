#include "auth/md5_digest.h"

#include "auth/signing.h"

void Md5Stream::Update(const uint8_t* bytes, size_t length) {
  if (length != 0) md5_.Update(bytes, length);
}

void Md5Stream::UpdateNormalized(const uint8_t* bytes, size_t length) {
  // Filtered through a small fixed buffer, so the text paths never hold a second copy of the
  // signed range.
  uint8_t kept[4096];
  size_t keptLength = 0;
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] <= 0x7F) {
      kept[keptLength++] = bytes[i];
      if (keptLength == sizeof kept) {
        md5_.Update(kept, keptLength);
        keptLength = 0;
      }
    }
  }
  Update(kept, keptLength);
}

void Md5Stream::Final(uint8_t digest[kMd5Size]) { md5_.Final(digest); }

void Md5(const uint8_t* bytes, size_t length, uint8_t digest[kMd5Size]) {
  Md5Stream md5;
  md5.Update(bytes, length);
  md5.Final(digest);
}

ResultCode NormalizedMd5(const uint8_t* bytes, uint32_t length, uint8_t digest[kMd5Size]) {
  Md5Stream md5;
  md5.UpdateNormalized(bytes, length);
  md5.Final(digest);
  return kOk;
}
