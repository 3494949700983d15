// DSA signing for the package builder: k comes from the operating system's generator and the
// digest is one unsigned integer, exactly as the verifier reads it.
#include <cryptopp/osrng.h>

#include <new>

#include "auth/dsa_math.h"
#include "auth/signing.h"

namespace {

constexpr size_t kQLength = 20;

ResultCode Sign(const DsaKeyPair& key, const uint8_t* digest, uint32_t digestLength,
                uint8_t signature[kSignatureSize]) {
  using CryptoPP::Integer;
  const Integer p = IntegerFromBytes(key.p);
  const Integer q = IntegerFromBytes(key.q);
  const Integer g = IntegerFromBytes(key.g);
  const Integer x = IntegerFromBytes(key.x);
  if (q.MinEncodedSize() != kQLength || p.IsEven() || g <= Integer::One() || !(g < p) ||
      x.IsZero() || !(x < q)) {
    return kResultNotAuthentic;
  }
  const Integer h = IntegerFromBytes(digest, digestLength);
  CryptoPP::NonblockingRng rng;
  for (;;) {
    const Integer k(rng, Integer::One(), q - Integer::One());
    const Integer r = a_exp_b_mod_c(g, k, p) % q;
    if (r.IsZero()) continue;
    const Integer s = (k.InverseMod(q) * (h + x * r)) % q;
    if (s.IsZero()) continue;
    r.Encode(signature, kQLength);
    s.Encode(signature + kQLength, kQLength);
    return kOk;
  }
}

}  // namespace

ResultCode DsaSign(const DsaKeyPair& key, const uint8_t* digest, uint32_t digestLength,
                   uint8_t signature[kSignatureSize]) {
  if (!signature || (!digest && digestLength != 0)) return kResultNotAuthentic;
  try {
    return Sign(key, digest, digestLength, signature);
  } catch (const std::bad_alloc&) {
    return kErrNotEnoughMemory;
  } catch (...) {  // the generator or the arithmetic failed: no signature
    return kResultNotAuthentic;
  }
}
