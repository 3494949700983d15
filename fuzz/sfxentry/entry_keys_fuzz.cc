// A key file's text through the C interface, then used on an entry that the test key 0 signed.
// Besides the sanitizers' checks: parsing answers with its own codes and hands out a set only on
// success; the test key file's own key 0, however it is written, verifies the entry; any other
// key set checks and decodes it without failing in another way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "auth/signing.h"
#include "fuzz/sfxentry/test_key.h"
#include "io/package_record.h"
#include "sfxentry/sfxentry.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr char kContents[] = "@echo off\r\necho installing\r\n";

// An entry as the bootstrapper writes it: the record and key 0's block over it.
const std::vector<uint8_t>& SignedEntry() {
  static const std::vector<uint8_t> entry = [] {
    std::vector<DsaKeyPair> keys;
    std::string error;
    std::vector<uint8_t> bytes, block;
    if (!ParseKeyFile(TestKeyFileText(), "test keys", keys, error) ||
        WritePackageRecord(PackageCodec::Lzma, reinterpret_cast<const uint8_t*>(kContents),
                           sizeof kContents - 1, bytes) != kOk ||
        SignBinaryBlock(keys[0], bytes.data(), static_cast<uint32_t>(bytes.size()), block) != kOk) {
      std::abort();
    }
    bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
  }();
  return entry;
}

// Key 0 of the text, as ParseKeyFile reads it (numbers, not their spelling).
bool IsTestKey0(const std::string& text) {
  static const DsaKeyPair testKey = [] {
    std::vector<DsaKeyPair> keys;
    std::string error;
    if (!ParseKeyFile(TestKeyFileText(), "test keys", keys, error)) std::abort();
    return keys[0];
  }();
  std::vector<DsaKeyPair> keys;
  std::string error;
  if (!ParseKeyFile(text, "keys", keys, error) || keys.empty()) return false;
  const auto same = [](std::vector<uint8_t> a, std::vector<uint8_t> b) {
    while (!a.empty() && a.front() == 0) a.erase(a.begin());
    while (!b.empty() && b.front() == 0) b.erase(b.begin());
    return a == b;
  };
  const DsaKeyPair& key = keys[0];
  return same(key.p, testKey.p) && same(key.q, testKey.q) && same(key.g, testKey.g) &&
         same(key.y, testKey.y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::vector<uint8_t>& signedEntry = SignedEntry();
  sfxentry_keys* keys = nullptr;
  const int parsed = sfxentry_keys_parse(reinterpret_cast<const char*>(data), size, &keys);
  Check(parsed == SFXENTRY_OK || parsed == SFXENTRY_E_KEY_FILE);
  Check((parsed == SFXENTRY_OK) == (keys != nullptr));
  if (keys == nullptr) return 0;

  sfxentry_entry* entry = nullptr;
  Check(sfxentry_open_memory(signedEntry.data(), signedEntry.size(), &entry) == SFXENTRY_OK);
  const int verified = sfxentry_verify(entry, keys);
  Check(verified == SFXENTRY_OK || verified == SFXENTRY_E_SIGNATURE);
  if (IsTestKey0(std::string(reinterpret_cast<const char*>(data), size))) {
    Check(verified == SFXENTRY_OK);
  }
  void* decoded = nullptr;
  size_t length = 0;
  const int result = sfxentry_decode_to_memory(entry, keys, &decoded, &length);
  Check(result == verified);
  if (result == SFXENTRY_OK) Check(length == sizeof kContents - 1);
  sfxentry_free(decoded);
  sfxentry_close(entry);
  sfxentry_keys_free(keys);
  return 0;
}
