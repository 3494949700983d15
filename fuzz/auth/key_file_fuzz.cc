// The key-file reader over arbitrary text, and what the tools do next with what it accepts.
// Besides the sanitizers' checks: an accepted file gives 1 to 4 keys with every public value;
// the set made from it survives the key block's layout; and a key that is a real DSA key with
// its private value signs a digest that its public half then verifies.
#include <cryptopp/nbtheory.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "auth/dsa_math.h"
#include "auth/signing.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// p and q prime, q of 160 bits dividing p - 1, g of order q, y = g^x. Only small enough keys
// are tested: the primality tests of a large p would only slow the fuzzer down.
bool IsSigningKey(const DsaKeyPair& key) {
  using CryptoPP::Integer;
  if (key.x.empty() || key.p.size() > 256) return false;
  const Integer p = IntegerFromBytes(key.p), q = IntegerFromBytes(key.q);
  const Integer g = IntegerFromBytes(key.g), x = IntegerFromBytes(key.x);
  if (q.MinEncodedSize() != 20 || g <= Integer::One() || !(g < p) || x.IsZero() || !(x < q) ||
      !((p - Integer::One()) % q).IsZero()) {
    return false;
  }
  return CryptoPP::IsPrime(q) && CryptoPP::IsPrime(p) &&
         a_exp_b_mod_c(g, q, p) == Integer::One() &&
         a_exp_b_mod_c(g, x, p) == IntegerFromBytes(key.y);
}

void CheckSignsAndVerifies(const DsaKeyPair& key) {
  // Each key is checked once: the mutations mostly leave the keys of a file alone.
  static std::set<std::vector<uint8_t>> checked;
  std::vector<uint8_t> identity = key.p;
  identity.insert(identity.end(), key.x.begin(), key.x.end());
  if (checked.size() > 256 || !checked.insert(identity).second || !IsSigningKey(key)) return;
  const uint8_t digest[kMd5Size] = {0x9e, 0x10, 0x7d, 0x9d, 0x37, 0x2b, 0xb6, 0x82,
                                    0x6b, 0xd8, 0x1d, 0x35, 0x42, 0xa4, 0x19, 0xd6};
  uint8_t signature[kSignatureSize];
  Check(DsaSign(key, digest, kMd5Size, signature) == kOk);
  const DsaPublicKeyBytes publicKey = {
      key.p.data(), static_cast<uint32_t>(key.p.size()), key.q.data(),
      static_cast<uint32_t>(key.q.size()), key.g.data(), static_cast<uint32_t>(key.g.size()),
      key.y.data(), static_cast<uint32_t>(key.y.size())};
  Check(VerifyDsaSignatureWithKey(digest, kMd5Size, signature, publicKey) == kOk);
  signature[kSignatureSize - 1] ^= 1;
  Check(VerifyDsaSignatureWithKey(digest, kMd5Size, signature, publicKey) != kOk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<DsaKeyPair> keys;
  std::string error;
  if (!ParseKeyFile(text, "keys.json", keys, error)) {
    Check(error.compare(0, 10, "keys.json:") == 0 && keys.empty());
    return 0;
  }
  Check(!keys.empty() && keys.size() <= static_cast<size_t>(kBuiltInKeyCount));
  bool any = false;
  for (const DsaKeyPair& key : keys) {
    const bool given = !key.p.empty();
    Check(given == !key.q.empty() && given == !key.g.empty() && given == !key.y.empty());
    Check(given || key.x.empty());
    any = any || given;
    if (given) CheckSignsAndVerifies(key);
  }
  Check(any && !keys.back().p.empty());

  DsaKeySet set;
  if (!KeySetFromKeyFile(keys, set)) return 0;
  uint8_t block[kKeyBlockSize];
  KeySetToBlock(set, block);
  DsaKeySet reread;
  Check(KeySetFromBlock(block, sizeof block, reread) && reread.SameKeysAs(set) &&
        reread.flags() == set.flags());
  Check(KeySetFingerprint(reread) == KeySetFingerprint(set));
  return 0;
}
