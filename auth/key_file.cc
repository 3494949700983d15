// Reads DSA key files: {"keys": [{"index": n, "p": hex, "q": hex, "g": hex, "y": hex,
// "x": hex?}, ...]}. Other members (a "note") are ignored. Tool and test side only: the stub
// never reads a key file.
#include <cryptopp/nbtheory.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "auth/dsa_keys.h"
#include "auth/dsa_math.h"
#include "auth/signing.h"
#include "base/hex.h"

namespace {

using Json = nlohmann::json;

bool ReadComponent(const Json& entry, const char* name, bool required,
                   std::vector<uint8_t>& bytes, std::string& reason) {
  const auto value = entry.find(name);
  if (value == entry.end()) {
    if (required) reason = std::string("has no \"") + name + "\"";
    return !required;
  }
  if (!value->is_string() || !HexNumberToBytes(value->get<std::string>(), bytes)) {
    reason = std::string("\"") + name + "\" is not a hexadecimal string";
    return false;
  }
  return true;
}

bool ReadIndex(const Json& entry, int& index) {
  const auto value = entry.find("index");
  if (value == entry.end() || !value->is_number_unsigned()) return false;
  const uint64_t number = value->get<uint64_t>();
  if (number >= static_cast<uint64_t>(kBuiltInKeyCount)) return false;
  index = static_cast<int>(number);
  return true;
}

// Parses the document, refusing an object that names a member twice (the library would keep
// the last one silently, and a key file must not say two things).
bool ParseStrict(const std::string& text, Json& document, std::string& reason) {
  std::vector<std::set<std::string>> names;
  bool repeated = false;
  const Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) names.emplace_back();
    if (event == Json::parse_event_t::object_end && !names.empty()) names.pop_back();
    if (event == Json::parse_event_t::key && !names.empty() &&
        !names.back().insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  try {
    document = Json::parse(text, check);
  } catch (const Json::parse_error& e) {
    // The library's own text names its internals; where the syntax breaks is what helps.
    reason = "the syntax breaks at byte " + std::to_string(e.byte);
    return false;
  } catch (const Json::exception&) {
    reason = "the JSON cannot be read";
    return false;
  }
  if (repeated) {
    reason = "an object names a member twice";
    return false;
  }
  return true;
}

}  // namespace

bool CheckDsaKey(const DsaKeyPair& key, std::string& reason) {
  using CryptoPP::Integer;
  try {
    const Integer p = IntegerFromBytes(key.p);
    const Integer q = IntegerFromBytes(key.q);
    const Integer g = IntegerFromBytes(key.g);
    const Integer y = IntegerFromBytes(key.y);
    // The cheap tests first, so that most malformed keys cost no primality test. Crypto++'s
    // IsPrime is a strong probable-prime test to base 3 with a strong Lucas test (no known
    // composite passes both); the numbers are public, so no random bases are needed.
    if (p.BitCount() != kDsaPBits || q.BitCount() != kDsaQBits) {
      reason = "p must have " + std::to_string(kDsaPBits) + " bits and q " +
               std::to_string(kDsaQBits);
    } else if (!((p - Integer::One()) % q).IsZero()) {
      reason = "q does not divide p - 1";
    } else if (g <= Integer::One() || !(g < p) || y <= Integer::One() || !(y < p)) {
      reason = "g and y must lie between 1 and p (both excluded)";
    } else if (!CryptoPP::IsPrime(q)) {
      reason = "q is not prime";
    } else if (!CryptoPP::IsPrime(p)) {
      reason = "p is not prime";
    } else if (a_exp_b_mod_c(g, q, p) != Integer::One()) {
      reason = "g does not generate a subgroup of order q (g^q mod p is not 1)";
    } else if (a_exp_b_mod_c(y, q, p) != Integer::One()) {
      reason = "y does not lie in the subgroup of order q (y^q mod p is not 1)";
    } else if (!key.x.empty()) {
      const Integer x = IntegerFromBytes(key.x);
      if (x.IsZero() || !(x < q) || a_exp_b_mod_c(g, x, p) != y) {
        reason = "x does not belong to y";  // never the value itself
        return false;
      }
      return true;
    } else {
      return true;
    }
    return false;
  } catch (...) {
    reason = "the key's numbers cannot be used";
    return false;
  }
}

bool CheckKeySet(const DsaKeySet& keys, std::string& reason) {
  if (!keys.HasKeys()) return true;
  for (int index = 0; index < kBuiltInKeyCount; ++index) {
    const DsaPublicKeyBytes bytes = keys.Key(index);
    const uint8_t* const first = bytes.p;
    const uint8_t* const end = bytes.y + bytes.yLength;
    if (std::all_of(first, end, [](uint8_t b) { return b == 0; })) continue;  // a missing key
    DsaKeyPair key;
    key.p.assign(bytes.p, bytes.p + bytes.pLength);
    key.q.assign(bytes.q, bytes.q + bytes.qLength);
    key.g.assign(bytes.g, bytes.g + bytes.gLength);
    key.y.assign(bytes.y, bytes.y + bytes.yLength);
    std::string why;
    if (!CheckDsaKey(key, why)) {
      reason = "key " + std::to_string(index) + " is not a valid DSA key: " + why;
      return false;
    }
  }
  return true;
}

bool ParseKeyFile(const std::string& text, const std::string& origin,
                  std::vector<DsaKeyPair>& keys, std::string& error) {
  keys.clear();
  if (text.size() > kMaxKeyFileSize) {
    error = origin + ": too large for a key file";
    return false;
  }
  Json document;
  std::string reason;
  if (!ParseStrict(text, document, reason)) {
    error = origin + ": not JSON: " + reason;
    return false;
  }
  const auto list = document.is_object() ? document.find("keys") : document.end();
  if (list == document.end() || !list->is_array() || list->empty()) {
    error = origin + ": no \"keys\" array with at least one key";
    return false;
  }
  std::vector<DsaKeyPair> loaded;
  std::vector<bool> seen(kBuiltInKeyCount, false);
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& entry = (*list)[i];
    const std::string where = origin + ": key entry " + std::to_string(i + 1);
    int index = 0;
    if (!entry.is_object() || !ReadIndex(entry, index)) {
      error = where + ": needs an \"index\" from 0 to " + std::to_string(kBuiltInKeyCount - 1);
      return false;
    }
    if (seen[index]) {
      error = where + ": index " + std::to_string(index) + " appears twice";
      return false;
    }
    seen[index] = true;
    DsaKeyPair key;
    if (!ReadComponent(entry, "p", true, key.p, reason) ||
        !ReadComponent(entry, "q", true, key.q, reason) ||
        !ReadComponent(entry, "g", true, key.g, reason) ||
        !ReadComponent(entry, "y", true, key.y, reason) ||
        !ReadComponent(entry, "x", false, key.x, reason) || !CheckDsaKey(key, reason)) {
      error = origin + ": key " + std::to_string(index) + ": " + reason;
      return false;
    }
    if (loaded.size() <= static_cast<size_t>(index)) loaded.resize(index + 1);
    loaded[index] = std::move(key);
  }
  keys = std::move(loaded);
  return true;
}
