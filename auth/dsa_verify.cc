// The DSA check with a key of a set, or one key the caller gives: FIPS 186 verification for a
// 1024-bit p and 160-bit q, the digest standing in for the hash value as one unsigned integer,
// neither truncated nor reduced.
#include <cryptopp/modarith.h>

#include <new>

#include "auth/auth.h"
#include "auth/dsa_keys.h"
#include "auth/dsa_math.h"

namespace {

constexpr uint32_t kQLength = 20;

ResultCode Verify(const uint8_t* digest, uint32_t digestLength,
                  const uint8_t signature[kSignatureSize], const DsaPublicKeyBytes& key) {
  using CryptoPP::Integer;
  const Integer q = IntegerFromBytes(key.q, key.qLength);
  if (q.MinEncodedSize() != kQLength) return kResultNotAuthentic;
  const Integer r = IntegerFromBytes(signature, kQLength);
  const Integer s = IntegerFromBytes(signature + kQLength, kQLength);
  // Range checks come before any arithmetic with r and s.
  if (!(r < q) || r < Integer::One() || !(s < q) || s < Integer::One()) {
    return kResultNotAuthentic;
  }
  const Integer p = IntegerFromBytes(key.p, key.pLength);
  if (p.IsEven()) return kResultNotAuthentic;  // no Montgomery form, and never a DSA modulus
  const Integer g = IntegerFromBytes(key.g, key.gLength);
  const Integer y = IntegerFromBytes(key.y, key.yLength);
  // A degenerate key verifies forgeries: with g = y = 1 the check reduces to 1 = r, so r = s = 1
  // passes for every digest. The cheap part of the key's validity is checked on every use
  // (primality is the tools' job: they refuse such a key before stamping it).
  if (g <= Integer::One() || !(g < p) || y <= Integer::One() || !(y < p)) {
    return kResultNotAuthentic;
  }
  const CryptoPP::MontgomeryRepresentation montgomery(p);
  const Integer gMont = montgomery.ConvertIn(g);
  const Integer yMont = montgomery.ConvertIn(y);
  // g and y must lie in the subgroup of order q: y = p - 1 (order 2) beside a sound g would let
  // half of all signatures made without x pass.
  if (montgomery.Exponentiate(gMont, q) != montgomery.MultiplicativeIdentity() ||
      montgomery.Exponentiate(yMont, q) != montgomery.MultiplicativeIdentity()) {
    return kResultNotAuthentic;
  }
  const Integer h = IntegerFromBytes(digest, digestLength);

  const Integer w = s.InverseMod(q);
  const Integer u1 = (h * w) % q;
  const Integer u2 = (r * w) % q;
  const Integer vPrime = montgomery.ConvertOut(montgomery.CascadeExponentiate(gMont, u1, yMont, u2));
  return vPrime % q == r ? kOk : kResultNotAuthentic;
}

}  // namespace

ResultCode VerifyDsaSignature(const uint8_t* digest, uint32_t digestLength,
                              const uint8_t signature[kSignatureSize], int keyIndex,
                              const DsaKeySet& keys) {
  if (!keys.HasKeys()) return kResultNotAuthentic;
  return VerifyDsaSignatureWithKey(digest, digestLength, signature, keys.Key(keyIndex));
}

ResultCode VerifyDsaSignatureWithKey(const uint8_t* digest, uint32_t digestLength,
                                     const uint8_t signature[kSignatureSize],
                                     const DsaPublicKeyBytes& key) {
  if (!signature || (!digest && digestLength != 0)) return kResultNotAuthentic;
  try {
    return Verify(digest, digestLength, signature, key);
  } catch (const std::bad_alloc&) {
    return kErrNotEnoughMemory;
  } catch (...) {  // Crypto++ reports bad input by throwing: never authentic
    return kResultNotAuthentic;
  }
}
