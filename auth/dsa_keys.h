// The four built-in DSA public keys, generated at configure time from the key file the build
// was given (SFX_KEY_FILE). Big-endian byte strings.
#pragma once
#include <cstdint>

struct DsaPublicKeyBytes {
  const uint8_t* p;
  uint32_t pLength;
  const uint8_t* q;
  uint32_t qLength;
  const uint8_t* g;
  uint32_t gLength;
  const uint8_t* y;
  uint32_t yLength;
};

constexpr int kBuiltInKeyCount = 4;

// Key 0..3; any other index selects key 0.
const DsaPublicKeyBytes& BuiltInDsaKey(int index);

// True when the embedded keys are the project's public test set (never for a release).
bool BuiltInKeysAreTestKeys();
