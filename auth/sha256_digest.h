// Incremental SHA-256: the digest a layout gives each file (archive/tree_layout.h), computed by
// sfxpack as it reads a file and by the readers as they write it. Exposes Crypto++'s header,
// like md5_digest.h.
#pragma once
#include <cryptopp/sha.h>

#include <cstddef>
#include <cstdint>

constexpr size_t kSha256Size = 32;

class Sha256Stream {
 public:
  void Update(const uint8_t* bytes, size_t length);
  // Writes the digest and starts over.
  void Final(uint8_t digest[kSha256Size]);

 private:
  CryptoPP::SHA256 sha_;
};

void Sha256(const uint8_t* bytes, size_t length, uint8_t digest[kSha256Size]);
