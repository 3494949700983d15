/*
 * Finalizes copies of both running MD5 states, so the originals stay open for more Update calls.
 */
#include "tools/package/stream_digest.h"

void StreamDigest::Finish(uint8_t raw[kMd5Size], uint8_t normalized[kMd5Size]) const {
  Md5Stream rawCopy(raw_);
  Md5Stream normalizedCopy(normalized_);
  rawCopy.Final(raw);
  normalizedCopy.Final(normalized);
}
