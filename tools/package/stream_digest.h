// MD5 of a byte stream fed piece by piece, kept in both forms a closing block may need: over the
// raw bytes (binary signature) and over the bytes in 0x20..0x7F only (text signature and text
// digest), so a package is digested once while it is written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "auth/auth.h"
#include "auth/md5_digest.h"

class StreamDigest {
 public:
  void Update(const uint8_t* bytes, size_t length) {
    raw_.Update(bytes, length);
    normalized_.UpdateNormalized(bytes, length);
  }
  // Both digests of everything fed so far; the object stays usable.
  void Finish(uint8_t raw[kMd5Size], uint8_t normalized[kMd5Size]) const;

 private:
  Md5Stream raw_;
  Md5Stream normalized_;
};
