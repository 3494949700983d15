// The DSA check with the built-in keys, and the signer it must agree with.
#include <cryptopp/integer.h>
#include <gtest/gtest.h>

#include "auth/auth.h"
#include "auth/dsa_keys.h"
#include "auth/signing.h"
#include "auth_test_util.h"

namespace {

using namespace auth_test;

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// MD5("abc") signed by OpenSSL (openssl pkeyutl -sign over the raw digest) with test keys 1
// and 3: an independent signer, checked here on every platform the tests run on.
const Bytes kAbcDigest = FromHex("900150983cd24fb0d6963f7d28e17f72");
const Bytes kOpenSslKey1 = FromHex(
    "511FF3236A637378FE11BAEC303F92AFC286E4AF8FFF6C5A7777FD80330B564177A06F63EC3E6354");
const Bytes kOpenSslKey3 = FromHex(
    "6568451ED0EDF14CC117752F40A461E77D441A721A200A253D2DDBBCE631F6F244DB66F69AA07C59");

ResultCode Verify(const Bytes& digest, const Bytes& signature, int key) {
  return VerifyDsaSignature(digest.data(), static_cast<uint32_t>(digest.size()), signature.data(),
                            key);
}

Bytes QOf(int key) {
  const DsaPublicKeyBytes k = EmbeddedKeySet().Key(key);
  return Bytes(k.q, k.q + k.qLength);
}

// A 20-byte big-endian sum; `overflow` tells whether it reached 2^160.
Bytes Add(const Bytes& a, const Bytes& b, bool* overflow = nullptr) {
  Bytes sum(20);
  unsigned carry = 0;
  for (int i = 19; i >= 0; --i) {
    carry += static_cast<unsigned>(a[i]) + b[i];
    sum[i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  if (overflow) *overflow = carry != 0;
  return sum;
}

Bytes WithoutLeadingZeros(Bytes bytes) {
  while (!bytes.empty() && bytes.front() == 0) bytes.erase(bytes.begin());
  return bytes;
}

Bytes Half(const Bytes& signature, bool second) {
  return Bytes(signature.begin() + (second ? 20 : 0), signature.begin() + (second ? 40 : 20));
}

TEST(VerifyDsaSignature, AcceptsOpenSslSignatures) {
  EXPECT_EQ(kOk, Verify(kAbcDigest, kOpenSslKey1, 1));
  EXPECT_EQ(kOk, Verify(kAbcDigest, kOpenSslKey3, 3));
  EXPECT_EQ(kResultNotAuthentic, Verify(kAbcDigest, kOpenSslKey1, 3));
}

TEST(VerifyDsaSignature, EachKeyVerifiesOnlyItsOwnSignatures) {
  const Bytes digest = RandomBytes(16, 21);
  for (int signer = 0; signer < 4; ++signer) {
    const Bytes signature = Sign(signer, digest.data());
    for (int key = 0; key < 4; ++key) {
      EXPECT_EQ(signer == key ? kOk : kResultNotAuthentic, Verify(digest, signature, key))
          << "signed with " << signer << ", checked with " << key;
    }
  }
}

TEST(VerifyDsaSignature, IndexesOutsideOneToThreeSelectKeyZero) {
  const Bytes digest = RandomBytes(16, 22);
  const Bytes signature = Sign(0, digest.data());
  for (int index : {-1, 0, 4, 100, -2147483647 - 1}) {
    EXPECT_EQ(kOk, Verify(digest, signature, index)) << index;
  }
}

TEST(VerifyDsaSignature, RejectsTamperedAndOutOfRangeSignatures) {
  const Bytes digest = kAbcDigest;
  const Bytes& good = kOpenSslKey1;
  const Bytes q = QOf(1);
  const Bytes zero(20, 0);
  Bytes one(20, 0);
  one[19] = 1;
  const Bytes r = Half(good, false);
  const Bytes s = Half(good, true);
  // A signature whose s + q still fits 20 bytes: the same residue, out of range.
  Bytes small;
  bool overflow = true;
  while (overflow) {
    small = Sign(1, digest.data());
    Add(Half(small, true), q, &overflow);
  }
  Bytes flippedDigest = digest;
  flippedDigest[15] ^= 0x01;
  Bytes flippedR = good;
  flippedR[7] ^= 0x80;
  struct Case {
    const char* name;
    Bytes digest;
    Bytes signature;
  };
  const Case cases[] = {
      {"r = 0", digest, Concat({zero, s})},
      {"s = 0", digest, Concat({r, zero})},
      {"r = q", digest, Concat({q, s})},
      {"s = q", digest, Concat({r, q})},
      {"r above q", digest, Concat({Add(q, one), s})},
      // Without the range check this one would verify: s + q has the same inverse.
      {"s + q, the same residue", digest,
       Concat({Half(small, false), Add(Half(small, true), q)})},
      {"r all ones", digest, Concat({Bytes(20, 0xFF), s})},
      {"flipped digest byte", flippedDigest, good},
      {"flipped signature bit", digest, flippedR},
      {"r and s swapped", digest, Concat({s, r})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kResultNotAuthentic, Verify(c.digest, c.signature, 1)) << c.name;
  }
}

// Keys that are not DSA keys accept signatures made without any private key; the verifier
// refuses to use them. Each forgery below passes the bare verification equation.
TEST(VerifyDsaSignature, DegenerateKeysVerifyNothing) {
  const DsaKeyPair& good = TestKeys()[2];
  Bytes one(128, 0);
  one.back() = 1;
  Bytes pMinusOne = good.p;
  pMinusOne.back() -= 1;  // p is odd: no borrow
  Bytes rsOne(40, 0);
  rsOne[19] = 1;
  rsOne[39] = 1;
  // With r = s = 1: w = 1, u1 = h, u2 = 1, so v = g^h * y mod p. For g = y = 1 that is 1 = r
  // whatever the digest; for g = y = p - 1 it is (-1)^(h + 1), which is 1 for an odd h.
  Bytes oddDigest = RandomBytes(16, 24);
  oddDigest.back() |= 1;
  struct Case {
    const char* name;
    Bytes g, y;
  };
  const Case cases[] = {
      {"g = y = 1", one, one},
      {"g = y = p - 1 (order 2)", pMinusOne, pMinusOne},
      {"g = p - 1 (order 2), y = 1", pMinusOne, one},
      {"g = 1, y = p - 1", one, pMinusOne},
      {"g = p", good.p, one},
      {"g = 0, y = 0", Bytes(128, 0), Bytes(128, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DsaPublicKeyBytes key = {good.p.data(), 128, good.q.data(), 20,
                                   c.g.data(),    128, c.y.data(),    128};
    EXPECT_EQ(kResultNotAuthentic, VerifyDsaSignatureWithKey(oddDigest.data(), 16, rsOne.data(), key));
    DsaKeySet set;
    ASSERT_TRUE(set.SetKey(2, good.p.data(), 128, good.q.data(), 20, c.g.data(), 128, c.y.data(), 128));
    EXPECT_EQ(kResultNotAuthentic, VerifyDsaSignature(oddDigest.data(), 16, rsOne.data(), 2, set));
  }
  // A sound g beside y = p - 1 (order 2): with k = 1, r = g mod q and s = h, the equation gives
  // v = g * (-1)^(r / h mod q), which is r whenever that exponent is even.
  {
    using CryptoPP::Integer;
    const Integer p(good.p.data(), good.p.size()), q(good.q.data(), good.q.size());
    const Integer r = Integer(good.g.data(), good.g.size()) % q;
    Bytes digest;
    Integer s;
    for (uint32_t seed = 30; s.IsZero() || ((r * s.InverseMod(q)) % q).IsOdd(); ++seed) {
      digest = RandomBytes(16, seed);
      s = Integer(digest.data(), digest.size()) % q;
    }
    Bytes forged(40);
    r.Encode(forged.data(), 20);
    s.Encode(forged.data() + 20, 20);
    const DsaPublicKeyBytes key = {good.p.data(), 128, good.q.data(), 20,
                                   good.g.data(), 128, pMinusOne.data(), 128};
    EXPECT_EQ(kResultNotAuthentic, VerifyDsaSignatureWithKey(digest.data(), 16, forged.data(), key))
        << "y = p - 1";
  }
  // The checks leave a sound key working.
  const DsaPublicKeyBytes sound = {good.p.data(), 128, good.q.data(), 20,
                                   good.g.data(), 128, good.y.data(), 128};
  EXPECT_EQ(kOk, VerifyDsaSignatureWithKey(oddDigest.data(), 16, Sign(2, oddDigest.data()).data(), sound));
}

TEST(VerifyDsaSignature, DigestIsOneUnsignedNumber) {
  // A 20-byte digest signs and verifies as the same number as its 16 low bytes when the four
  // leading bytes are zero: nothing is truncated or padded on either side.
  const Bytes digest = RandomBytes(16, 23);
  const Bytes padded = Concat({Bytes(4, 0), digest});
  const Bytes signature = Sign(2, digest.data());
  EXPECT_EQ(kOk, Verify(padded, signature, 2));
  const Bytes empty;
  Bytes emptySignature(40);
  ASSERT_EQ(kOk, DsaSign(TestKeys()[2], nullptr, 0, emptySignature.data()));
  EXPECT_EQ(kOk, VerifyDsaSignature(nullptr, 0, emptySignature.data(), 2));
  EXPECT_EQ(kOk, Verify(Bytes(16, 0), emptySignature, 2));
}

TEST(DsaSign, NeedsThePrivateValue) {
  DsaKeyPair publicOnly = TestKeys()[1];
  publicOnly.x.clear();
  uint8_t signature[40];
  EXPECT_EQ(kResultNotAuthentic, DsaSign(publicOnly, kAbcDigest.data(), 16, signature));
  DsaKeyPair badQ = TestKeys()[1];
  badQ.q.resize(19);
  EXPECT_EQ(kResultNotAuthentic, DsaSign(badQ, kAbcDigest.data(), 16, signature));
}

TEST(BuiltInKeys, AreTheTestSetInThisBuild) {
  EXPECT_TRUE(EmbeddedKeySet().IsTestSet());
  for (int i = 0; i < 4; ++i) {
    const DsaPublicKeyBytes key = EmbeddedKeySet().Key(i);
    EXPECT_EQ(128u, key.pLength);
    EXPECT_EQ(20u, key.qLength);
    EXPECT_EQ(WithoutLeadingZeros(TestKeys()[i].y), WithoutLeadingZeros(Bytes(key.y, key.y + key.yLength)));
  }
  EXPECT_EQ(EmbeddedKeySet().Key(0).p, EmbeddedKeySet().Key(7).p);
}

}  // namespace
