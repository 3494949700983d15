// The signing side: the key-file reader and the block writers, checked against the searches.
#include <gtest/gtest.h>

#include <functional>

#include "auth/auth.h"
#include "auth/signing.h"
#include "auth_test_util.h"

namespace {

using namespace auth_test;

class KeyFileTest : public ::testing::Test {
 protected:
  bool Load(const std::string& json, std::vector<DsaKeyPair>& keys, std::string& error) {
    return ParseKeyFile(json, "keys.json", keys, error);
  }
};

// One key of the test set as a JSON object, with `extra` members at its end.
std::string KeyJson(int index, const std::string& extra = "") {
  static const char* const kHex[] = {"p", "q", "g", "y"};
  const DsaKeyPair& key = TestKeys()[index];
  const std::vector<uint8_t>* parts[] = {&key.p, &key.q, &key.g, &key.y};
  std::string json = "{\"index\": " + std::to_string(index);
  for (int i = 0; i < 4; ++i) {
    const Bytes hex = HexText(parts[i]->data(), parts[i]->size(), false);
    json += ", \"" + std::string(kHex[i]) + "\": \"" + std::string(hex.begin(), hex.end()) + "\"";
  }
  return json + extra + "}";
}

std::string XJson(int index) {
  const Bytes hex = HexText(TestKeys()[index].x.data(), TestKeys()[index].x.size(), false);
  return ", \"x\": \"" + std::string(hex.begin(), hex.end()) + "\"";
}

TEST_F(KeyFileTest, ReadsTheTestSet) {
  const auto& keys = TestKeys();
  ASSERT_EQ(4u, keys.size());
  for (const DsaKeyPair& key : keys) {
    EXPECT_EQ(128u, key.p.size());
    EXPECT_EQ(20u, key.q.size());
    EXPECT_FALSE(key.x.empty());
  }
}

TEST_F(KeyFileTest, KeysLandAtTheirIndexes) {
  std::vector<DsaKeyPair> keys;
  std::string error;
  ASSERT_TRUE(Load("{\"note\": [1, {\"a\": null}, true, -2.5e3], \"keys\": [" + KeyJson(2) +
                       ", " + KeyJson(0, XJson(0)) + "]}",
                   keys, error))
      << error;
  ASSERT_EQ(3u, keys.size());
  EXPECT_EQ(TestKeys()[0].x, keys[0].x);
  EXPECT_TRUE(keys[1].p.empty());
  EXPECT_EQ(TestKeys()[2].y, keys[2].y);
  EXPECT_TRUE(keys[2].x.empty());
}

TEST_F(KeyFileTest, RefusesMalformedFiles) {
  const std::string key0 = KeyJson(0);
  std::string oddX = KeyJson(1, XJson(0));  // key 0's x does not belong to key 1's y
  struct Case {
    const char* name;
    std::string json;
    const char* reason;  // a piece of the one-line reason
  };
  const Case cases[] = {
      {"empty file", "", "not JSON"},
      {"not an object", "[]", "\"keys\""},
      {"trailing text", "{\"keys\": [" + key0 + "]} x", "not JSON"},
      {"unterminated string", "{\"keys\": [\"abc", "not JSON"},
      {"no keys", "{\"keys\": []}", "at least one key"},
      {"keys not an array", "{\"keys\": {}}", "\"keys\""},
      {"index missing", "{\"keys\": [{\"p\": \"05\"}]}", "\"index\""},
      {"index out of range", "{\"keys\": [" + KeyJson(0).replace(10, 1, "4") + "]}", "\"index\""},
      {"index as text", "{\"keys\": [{\"index\": \"0\"}]}", "\"index\""},
      {"index twice", "{\"keys\": [" + key0 + ", " + key0 + "]}", "twice"},
      {"p missing", "{\"keys\": [{\"index\": 0, \"q\": \"05\", \"g\": \"02\", \"y\": \"03\"}]}",
       "no \"p\""},
      {"member twice", "{\"keys\": [" + KeyJson(0, ", \"q\": \"05\"") + "]}", "twice"},
      {"q not hexadecimal", "{\"keys\": [{\"index\": 0, \"p\": \"05\", \"q\": \"xyz\", "
                            "\"g\": \"02\", \"y\": \"03\"}]}",
       "\"q\" is not"},
      {"y a number", "{\"keys\": [{\"index\": 0, \"p\": \"05\", \"q\": \"05\", \"g\": \"02\", "
                     "\"y\": 3}]}",
       "\"y\" is not"},
      {"even p", "{\"keys\": [{\"index\": 0, \"p\": \"06\", \"q\": \"05\", \"g\": \"02\", "
                 "\"y\": \"03\"}]}",
       "key 0: p must have 1024 bits"},
      {"x of another key", "{\"keys\": [" + oddX + "]}", "x does not belong"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "\"keys\""},
      {"over 1 MiB", "{\"keys\": [" + key0 + "], \"note\": \"" + std::string(1 << 20, 'n') + "\"}",
       "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DsaKeyPair> keys(1);
    std::string error;
    EXPECT_FALSE(Load(c.json, keys, error));
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    EXPECT_EQ(std::string::npos, error.find('\n')) << error;
    EXPECT_TRUE(keys.empty());
  }
}

// A 1024-bit prime p with p - 1 divisible by a composite 160-bit q (the product of two 80-bit
// primes), g = h^((p - 1) / q) mod p and y = g^x mod p: every test but q's primality passes.
// Made once with Python's integers.
const char kCompositeQP[] =
    "93cc3d4b7b0fd9529b54577c0bf1cee55248b61c0fe19432719bd79cdcd3f331"
    "99b51d93c347d81cbd726b22b8b6cb31f166f64afc02a1f08294a70f57bde99c"
    "a0b912bf845e6dd708e88f330511d762610859b5968dfafaf639db505528b9cf"
    "1a756a5d40ab5ec73a39b3f0b5ebca4b7b2279671bc8ca9c119257c9ea92f213";
const char kCompositeQQ[] = "b492c736a21a82adb51b9197fe5cdc69c3258675";
const char kCompositeQG[] =
    "1386806cc256b686ba18da3ed863541ec6ffde02a7e5c1fb2b2d8961cf0767e8"
    "1eef3e7e573fc27730d8c8fa8d7c38779f24bf27fb1722aa2d1b148883da9d4a"
    "77e6edec18d97e9d7132b8474a43ec623633e161177144cd02ac235f73642972"
    "7da28c05a0ce55e6011ce886152f88cce938abe2f3515070a77a706392cff569";
const char kCompositeQY[] =
    "5f9bf5907089616e55821a8694728a89db329629c22ae40bb602ea35e15419b6"
    "deac4c8876b6f3b9f85cd9198bcf14b24f72d4d1e919a2b54569bae496410262"
    "89eb06af0dc125cd563740fb81fa00b21d97a385bf9cc8af1cc2299672def234"
    "d61640e13105334089a57b4e38b36d5f3e315fb389411a35acc2d967f06bd93e";

std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string HexString(const std::vector<uint8_t>& bytes) {
  const Bytes hex = HexText(bytes.data(), bytes.size(), false);
  return std::string(hex.begin(), hex.end());
}

std::vector<uint8_t> Small(uint8_t value) { return std::vector<uint8_t>{value}; }

// p + 2q: still 1024 bits, still p' = 1 (mod q), and composite.
std::vector<uint8_t> PPlusTwoQ(const DsaKeyPair& key) {
  std::vector<uint8_t> sum = key.p;
  unsigned carry = 0;
  for (size_t i = 0; i < sum.size(); ++i) {
    const size_t at = sum.size() - 1 - i;
    const unsigned twiceQ = i < key.q.size() ? 2u * key.q[key.q.size() - 1 - i] : 0u;
    carry += sum[at] + twiceQ;
    sum[at] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  return sum;
}

// Keys that are not DSA keys, each refused by the key-file reader, by the key-set check the
// stamping and reading of stubs use, and described by the key's index and never by its values.
TEST_F(KeyFileTest, RefusesKeysThatAreNotDsaKeys) {
  const DsaKeyPair good = TestKeys()[2];
  auto with = [&good](std::function<void(DsaKeyPair&)> change) {
    DsaKeyPair key = good;
    change(key);
    return key;
  };
  std::vector<uint8_t> pMinusOne = good.p;
  pMinusOne.back() -= 1;  // p is odd: no borrow
  std::vector<uint8_t> qPlusTwo = good.q;
  qPlusTwo.back() += 2;
  ASSERT_GT(qPlusTwo.back(), 1u) << "pick a key whose q does not end in 0xfe or 0xff";
  struct Case {
    const char* name;
    DsaKeyPair key;
    const char* reason;
  };
  const Case cases[] = {
      {"g = 1", with([](DsaKeyPair& k) { k.g = Small(1); }), "between 1 and p"},
      {"y = 1", with([](DsaKeyPair& k) { k.y = Small(1); k.x.clear(); }), "between 1 and p"},
      {"g = y = 1 (accepts r = s = 1)",
       with([](DsaKeyPair& k) { k.g = k.y = Small(1); k.x.clear(); }), "between 1 and p"},
      {"y = p", with([&good](DsaKeyPair& k) { k.y = good.p; k.x.clear(); }), "between 1 and p"},
      {"g = p - 1, of order 2", with([&](DsaKeyPair& k) { k.g = pMinusOne; k.x.clear(); }),
       "g does not generate"},
      {"g = 2, not in the subgroup", with([](DsaKeyPair& k) { k.g = Small(2); k.x.clear(); }),
       "g does not generate"},
      {"y = 2, not in the subgroup", with([](DsaKeyPair& k) { k.y = Small(2); k.x.clear(); }),
       "y does not lie"},
      {"q not dividing p - 1", with([&](DsaKeyPair& k) { k.q = qPlusTwo; }), "does not divide"},
      {"composite q", with([](DsaKeyPair& k) {
         k.p = HexBytes(kCompositeQP);
         k.q = HexBytes(kCompositeQQ);
         k.g = HexBytes(kCompositeQG);
         k.y = HexBytes(kCompositeQY);
         k.x.clear();
       }),
       "q is not prime"},
      {"composite p", with([&good](DsaKeyPair& k) { k.p = PPlusTwoQ(good); k.x.clear(); }),
       "p is not prime"},
      {"p of 1023 bits", with([](DsaKeyPair& k) { k.p[0] &= 0x7F; }), "1024 bits"},
      {"q of 159 bits", with([](DsaKeyPair& k) { k.q[0] &= 0x7F; }), "160"},
      {"y is not g^x", with([](DsaKeyPair& k) { k.x = TestKeys()[1].x; }), "x does not belong"},
      {"x = 0", with([](DsaKeyPair& k) { k.x = Small(0); }), "x does not belong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_FALSE(CheckDsaKey(c.key, reason));
    EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;

    // In a key file, at index 2 beside a sound key 0.
    const std::string hex[] = {HexString(c.key.p), HexString(c.key.q), HexString(c.key.g),
                               HexString(c.key.y), HexString(c.key.x)};
    std::string entry = "{\"index\": 2, \"p\": \"" + hex[0] + "\", \"q\": \"" + hex[1] +
                        "\", \"g\": \"" + hex[2] + "\", \"y\": \"" + hex[3] + "\"";
    if (!c.key.x.empty()) entry += ", \"x\": \"" + hex[4] + "\"";
    std::vector<DsaKeyPair> keys;
    std::string error;
    EXPECT_FALSE(Load("{\"keys\": [" + KeyJson(0, XJson(0)) + ", " + entry + "}]}", keys, error));
    EXPECT_NE(std::string::npos, error.find("keys.json: key 2: ")) << error;
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    for (const std::vector<uint8_t>* secret : {&c.key.x, &good.x, &TestKeys()[0].x}) {
      if (!secret->empty()) {
        EXPECT_EQ(std::string::npos, error.find(HexString(*secret))) << error;
      }
    }

    // As the public half of a key set (what a stub carries); x plays no part there.
    if (std::string(c.reason) == "x does not belong") continue;
    DsaKeySet set;
    ASSERT_TRUE(KeySetFromKeyFile(TestKeys(), set));
    if (!set.SetKey(2, c.key.p.data(), c.key.p.size(), c.key.q.data(), c.key.q.size(),
                    c.key.g.data(), c.key.g.size(), c.key.y.data(), c.key.y.size())) {
      continue;  // too long for the key block's fields: it cannot be stamped at all
    }
    EXPECT_FALSE(CheckKeySet(set, reason));
    EXPECT_EQ(0u, reason.find("key 2 is not a valid DSA key: ")) << reason;
  }
}

TEST_F(KeyFileTest, SoundKeySetsPassAndMissingKeysAreSkipped) {
  std::string reason;
  for (const DsaKeyPair& key : TestKeys()) EXPECT_TRUE(CheckDsaKey(key, reason)) << reason;
  DsaKeySet set;
  EXPECT_TRUE(CheckKeySet(set, reason)) << "no keys";
  std::vector<DsaKeyPair> someKeys = TestKeys();
  someKeys[1] = DsaKeyPair();  // an index the file skips: an all-zero slot
  ASSERT_TRUE(KeySetFromKeyFile(someKeys, set));
  EXPECT_TRUE(CheckKeySet(set, reason)) << reason;
}

TEST(BlockWriters, MatchTheHandWrittenLayout) {
  Bytes signature(40);
  for (size_t i = 0; i < 40; ++i) signature[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(BinaryBlock(signature.data()), MakeBinarySignatureBlock(signature.data()));
  EXPECT_EQ(TextSignatureBlock(signature.data()), MakeTextSignatureBlock(signature.data()));
  EXPECT_EQ(TextDigestBlock(signature.data()), MakeTextDigestBlock(signature.data()));
  EXPECT_EQ(48u, MakeBinarySignatureBlock(signature.data()).size());
  EXPECT_EQ(96u, MakeTextSignatureBlock(signature.data()).size());
  EXPECT_EQ(48u, MakeTextDigestBlock(signature.data()).size());
}

TEST(BlockWriters, SignedBlocksVerify) {
  ScratchFolder dir;
  const Bytes content = Text("payload\r\n\xe9t\xe9\r\n");
  std::vector<uint8_t> block;
  ASSERT_EQ(kOk, SignBinaryBlock(TestKeys()[2], content.data(), 14, block));
  WriteFile(dir.Path("binary"), Concat({content, block}));
  ASSERT_EQ(kOk, SignTextBlock(TestKeys()[3], content.data(), 14, block));
  WriteFile(dir.Path("text"), Concat({content, block}));
  WriteFile(dir.Path("digest"), Concat({content, DigestTextBlock(content.data(), 14)}));
  EXPECT_EQ(kOk, VerifyFileAuth(AuthClass::SignatureClass, dir.Wide("binary").c_str()));
  EXPECT_EQ(kOk, VerifyFileAuth(AuthClass::SignatureClass, dir.Wide("text").c_str()));
  EXPECT_EQ(kOk, VerifyFileAuth(AuthClass::DigestClass, dir.Wide("digest").c_str()));

  DsaKeyPair publicOnly = TestKeys()[2];
  publicOnly.x.clear();
  EXPECT_EQ(kResultNotAuthentic, SignBinaryBlock(publicOnly, content.data(), 14, block));
  EXPECT_TRUE(block.empty());
}

}  // namespace
