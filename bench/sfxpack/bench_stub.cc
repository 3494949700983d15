#include "bench_stub.h"

#include <cstring>

#include "auth/dsa_keys.h"

// A PE32+ console image with one section holding `ret` and an empty key block for sfxpack to
// stamp the public keys into.
std::vector<uint8_t> MinimalStub() {
  std::vector<uint8_t> pe(0xA00, 0);
  auto put = [&pe](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) pe[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  const size_t file = 0x44, optional = 0x58, section = optional + 240;
  pe[0] = 'M', pe[1] = 'Z', put(0x3C, 0x40, 4);
  pe[0x40] = 'P', pe[0x41] = 'E';
  put(file, 0x8664, 2), put(file + 2, 1, 2), put(file + 16, 240, 2), put(file + 18, 0x22, 2);
  put(optional, 0x20B, 2), put(optional + 4, 0x200, 4), put(optional + 16, 0x1000, 4);
  put(optional + 20, 0x1000, 4), put(optional + 28, 0x40, 4), put(optional + 32, 0x1000, 4);
  put(optional + 36, 0x200, 4), put(optional + 40, 6, 2), put(optional + 48, 6, 2);
  put(optional + 56, 0x2000, 4), put(optional + 60, 0x200, 4), put(optional + 68, 3, 2);
  put(optional + 72, 0x100000, 4), put(optional + 80, 0x1000, 4);
  put(optional + 88, 0x100000, 4), put(optional + 96, 0x1000, 4), put(optional + 108, 16, 4);
  std::memcpy(&pe[section], ".text", 5);
  put(section + 8, 0x800, 4), put(section + 12, 0x1000, 4), put(section + 16, 0x800, 4);
  put(section + 20, 0x200, 4), put(section + 36, 0x60000020, 4);
  pe[0x200] = 0xC3;
  std::memcpy(&pe[0x210], key_block::kMagic, key_block::kMagicSize);
  return pe;
}
