// Incremental MD5: the signed-range digests here, and sfxpack's digests of a package as it writes
// it. It exposes Crypto++'s header, so only code that links Crypto++ includes it (never the
// bootstrapper's own callers of auth.h).
#pragma once
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <cstddef>
#include <cstdint>

#include "auth/auth.h"

class Md5Stream {
 public:
  void Update(const uint8_t* bytes, size_t length);
  // Only the bytes in 0x20..0x7F, in their order.
  void UpdateNormalized(const uint8_t* bytes, size_t length);
  // Writes the digest and starts over; copy the stream first to keep digesting.
  void Final(uint8_t digest[kMd5Size]);

 private:
  CryptoPP::Weak1::MD5 md5_;
};
