#include "tools/package/stream_digest.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

struct StreamDigest::State {
  CryptoPP::Weak1::MD5 raw;
  CryptoPP::Weak1::MD5 normalized;
};

StreamDigest::StreamDigest() : state_(new State) {}
StreamDigest::~StreamDigest() = default;

void StreamDigest::Update(const uint8_t* bytes, size_t length) {
  state_->raw.Update(bytes, length);
  // Runs of printable ASCII go to the normalized digest in one call each.
  size_t runStart = 0;
  for (size_t i = 0; i <= length; ++i) {
    const bool printable = i < length && bytes[i] >= 0x20 && bytes[i] <= 0x7F;
    if (printable) continue;
    if (i > runStart) state_->normalized.Update(bytes + runStart, i - runStart);
    runStart = i + 1;
  }
}

void StreamDigest::Finish(uint8_t raw[kMd5Size], uint8_t normalized[kMd5Size]) const {
  CryptoPP::Weak1::MD5 rawCopy(state_->raw);
  CryptoPP::Weak1::MD5 normalizedCopy(state_->normalized);
  rawCopy.Final(raw);
  normalizedCopy.Final(normalized);
}
