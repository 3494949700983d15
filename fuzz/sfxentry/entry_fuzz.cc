// An entry's bytes through the C interface: opened from memory, checked with the test key 0,
// decoded with and without the check. Besides the sanitizers' checks: every call answers with
// one of its own codes; a checked decode never succeeds where the check fails, and what it
// decodes an unchecked decode decodes the same; a decoded entry has its header's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/sfxentry/test_key.h"
#include "sfxentry/sfxentry.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The record reader allocates the header's unpacked size before decoding (a checked
// allocation); sizes beyond this would only trip the fuzzer's own allocation limit.
constexpr uint32_t kMaxUnpackedSize = 16u << 20;

uint32_t U32At(const uint8_t* data, size_t at) {
  return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
         static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

const sfxentry_keys* TestKeys() {
  static sfxentry_keys* keys = [] {
    sfxentry_keys* parsed = nullptr;
    const std::string& text = TestKeyFileText();
    if (sfxentry_keys_parse(text.data(), text.size(), &parsed) != SFXENTRY_OK) std::abort();
    return parsed;
  }();
  return keys;
}

struct Decoded {
  ~Decoded() { sfxentry_free(data); }
  void* data = nullptr;
  size_t length = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const sfxentry_keys* keys = TestKeys();
  if (size >= 24 && U32At(data, 16) > kMaxUnpackedSize) return 0;

  sfxentry_entry* entry = nullptr;
  Check(sfxentry_open_memory(data, size, &entry) == SFXENTRY_OK && entry != nullptr);

  const int verified = sfxentry_verify(entry, keys);
  Check(verified == SFXENTRY_OK || verified == SFXENTRY_E_NO_SIGNATURE ||
        verified == SFXENTRY_E_SIGNATURE);

  Decoded plain;
  const int decoded = sfxentry_decode_to_memory(entry, nullptr, &plain.data, &plain.length);
  Check(decoded == SFXENTRY_OK || decoded == SFXENTRY_E_NOT_A_RECORD ||
        decoded == SFXENTRY_E_TRUNCATED || decoded == SFXENTRY_E_CORRUPT);
  if (decoded == SFXENTRY_OK) Check(plain.data != nullptr && plain.length == U32At(data, 16));

  Decoded checked;
  const int checkedResult = sfxentry_decode_to_memory(entry, keys, &checked.data, &checked.length);
  if (verified != SFXENTRY_OK) {
    Check(checkedResult == verified && checked.data == nullptr);
  } else if (checkedResult == SFXENTRY_OK) {
    Check(decoded == SFXENTRY_OK && checked.length == plain.length &&
          std::memcmp(checked.data, plain.data, plain.length) == 0);
  }
  sfxentry_close(entry);
  return 0;
}
