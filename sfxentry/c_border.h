// What the C interface's files share: the opaque types' contents and the guard that turns
// whatever the C++ inside throws into a result code.
#pragma once
#include <cstdint>
#include <new>
#include <vector>

#include "auth/signing.h"
#include "sfxentry/sfxentry.h"

struct sfxentry_keys {
  DsaKeyPair key0;
};

struct sfxentry_entry {
  std::vector<uint8_t> bytes;
};

namespace sfxentry {

template <typename Body>
int Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return SFXENTRY_E_MEMORY;
  } catch (...) {
    return SFXENTRY_E_INTERNAL;
  }
}

}  // namespace sfxentry
