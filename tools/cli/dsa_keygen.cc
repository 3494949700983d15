/*
 * Makes DSA key sets with Crypto++ and turns them into key-file JSON. Each key gets its own
 * freshly generated group (p, q, g) and then a private x and public y. All values are stored as
 * fixed-width byte arrays. Every key must pass CheckDsaKey before the set is returned, and any
 * failure or exception leaves the output empty. KeySetJson writes the set as hex strings, with or
 * without x.
 */
#include "tools/cli/dsa_keygen.h"

#include "base/hex.h"
#include "tools/cli/json_writer.h"

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>

namespace {

constexpr unsigned kPrimeBits = 1024;
constexpr unsigned kSubprimeBits = 160;

// Integer::Encode writes big-endian and pads on the left with zeros to the given width, so every
// key value has the same length whatever its leading bits.
std::vector<uint8_t> Encode(const CryptoPP::Integer& value, size_t width) {
  std::vector<uint8_t> bytes(width);
  value.Encode(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

bool GenerateDsaKeySet(int count, std::vector<DsaKeyPair>& keys, std::string& error) {
  using CryptoPP::Integer;
  // The output is cleared on entry and on every failure, so a caller never receives part of a set.
  keys.clear();
  try {
    CryptoPP::NonblockingRng random;  // the OS generator
    for (int i = 0; i < count; ++i) {
      // delta 1: p = 1 (mod 2q), so q divides p - 1 and g generates the subgroup of order q.
      const CryptoPP::PrimeAndGenerator group(1, random, kPrimeBits, kSubprimeBits);
      const Integer& p = group.Prime();
      const Integer& q = group.SubPrime();
      const Integer& g = group.Generator();
      // The private value is drawn uniformly from 1 to q - 1, the nonzero exponents of the order-q
      // subgroup.
      const Integer x(random, Integer::One(), q - Integer::One());
      // The public value is y = g^x mod p.
      const Integer y = CryptoPP::ModularExponentiation(g, x, p);
      DsaKeyPair key;
      // The widths are 1024 / 8 = 128 bytes for p, g and y, and 160 / 8 = 20 bytes for q and x.
      key.p = Encode(p, kPrimeBits / 8);
      key.q = Encode(q, kSubprimeBits / 8);
      key.g = Encode(g, kPrimeBits / 8);
      key.y = Encode(y, kPrimeBits / 8);
      key.x = Encode(x, kSubprimeBits / 8);
      // The same check every reader of the key file applies: a set is written only when it
      // will be accepted.
      std::string reason;
      if (!CheckDsaKey(key, reason)) {
        keys.clear();
        error = "key " + std::to_string(i) + " failed its check: " + reason;
        return false;
      }
      keys.push_back(std::move(key));
    }
  } catch (const std::exception& e) {
    keys.clear();
    error = e.what();
    return false;
  }
  return true;
}

std::string KeySetJson(const std::vector<DsaKeyPair>& keys, bool withPrivate) {
  JsonWriter writer;
  writer.BeginObject().String(
      "note", withPrivate
                  ? "DSA key set for signing packages. PRIVATE: keep it secret, never commit it."
                  : "DSA public keys: 'sfxpack build' writes them into each installer it "
                    "makes; 'sfxpack verify --keys' checks an installer with them.");
  writer.BeginArray("keys");
  for (size_t i = 0; i < keys.size(); ++i) {
    const DsaKeyPair& key = keys[i];
    writer.BeginObject()
        .Number("index", static_cast<int64_t>(i))
        .String("p", HexText(key.p))
        .String("q", HexText(key.q))
        .String("g", HexText(key.g))
        .String("y", HexText(key.y));
    // Only the private file carries x. Otherwise the two files hold the same objects in the same
    // order.
    if (withPrivate) writer.String("x", HexText(key.x));
    writer.EndObject();
  }
  writer.EndArray().EndObject();
  return writer.Text(1);
}
