#include "auth/sha256_digest.h"

void Sha256Stream::Update(const uint8_t* bytes, size_t length) {
  if (length != 0) sha_.Update(bytes, length);
}

void Sha256Stream::Final(uint8_t digest[kSha256Size]) { sha_.Final(digest); }

void Sha256(const uint8_t* bytes, size_t length, uint8_t digest[kSha256Size]) {
  Sha256Stream sha;
  sha.Update(bytes, length);
  sha.Final(digest);
}
