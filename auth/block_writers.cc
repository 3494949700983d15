#include <cstring>

#include "auth/block_format.h"
#include "auth/hex_text.h"
#include "auth/signing.h"

using namespace auth_format;

std::vector<uint8_t> MakeBinarySignatureBlock(const uint8_t signature[kSignatureSize]) {
  std::vector<uint8_t> block(kBinarySignatureBlockSize);
  std::memcpy(block.data(), signature, kSignatureSize);
  std::memcpy(block.data() + kSignatureSize, kBinarySignatureMagic, kMagicSize);
  return block;
}

namespace {

// Opening magic, the payload as hexadecimal text, closing magic.
std::vector<uint8_t> MakeTextBlock(const char* magic, const uint8_t* payload, uint32_t length) {
  std::vector<uint8_t> block(kMagicSize + 2 * length + kMagicSize);
  std::memcpy(block.data(), magic, kMagicSize);
  BytesToHexText(payload, length, block.data() + kMagicSize);
  std::memcpy(block.data() + kMagicSize + 2 * length, magic, kMagicSize);
  return block;
}

}  // namespace

std::vector<uint8_t> MakeTextSignatureBlock(const uint8_t signature[kSignatureSize]) {
  return MakeTextBlock(kTextSignatureMagic, signature, kSignatureSize);
}

std::vector<uint8_t> MakeTextDigestBlock(const uint8_t digest[kMd5Size]) {
  return MakeTextBlock(kTextDigestMagic, digest, kMd5Size);
}

ResultCode SignBinaryBlock(const DsaKeyPair& key, const uint8_t* bytes, uint32_t length,
                           std::vector<uint8_t>& block) {
  block.clear();
  uint8_t digest[kMd5Size];
  Md5(bytes, length, digest);
  uint8_t signature[kSignatureSize];
  const ResultCode result = DsaSign(key, digest, kMd5Size, signature);
  if (result == kOk) block = MakeBinarySignatureBlock(signature);
  return result;
}

ResultCode SignTextBlock(const DsaKeyPair& key, const uint8_t* bytes, uint32_t length,
                         std::vector<uint8_t>& block) {
  block.clear();
  uint8_t digest[kMd5Size];
  ResultCode result = NormalizedMd5(bytes, length, digest);
  if (result != kOk) return result;
  uint8_t signature[kSignatureSize];
  result = DsaSign(key, digest, kMd5Size, signature);
  if (result == kOk) block = MakeTextSignatureBlock(signature);
  return result;
}

std::vector<uint8_t> DigestTextBlock(const uint8_t* bytes, uint32_t length) {
  uint8_t digest[kMd5Size];
  NormalizedMd5(bytes, length, digest);
  return MakeTextDigestBlock(digest);
}
