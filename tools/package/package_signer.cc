#include "tools/package/package_signer.h"

#include "auth/dsa_keys.h"
#include "base/hex.h"
#include "tools/package/file_bytes.h"
#include "tools/package/key_block_image.h"
#include "tools/package/text_convert.h"

namespace {

std::string HexWithoutLeadingZeros(const std::vector<uint8_t>& bytes) {
  const std::string hex = HexText(bytes);
  const size_t first = hex.find_first_not_of('0');
  return first == std::string::npos ? "0" : hex.substr(first);
}

}  // namespace

const DsaKeyPair* KeyFileSigner::Key(int keyIndex) const {
  if (keyIndex < 0 || static_cast<size_t>(keyIndex) >= keys_.size()) return nullptr;
  const DsaKeyPair& key = keys_[keyIndex];
  return key.p.empty() ? nullptr : &key;
}

ResultCode KeyFileSigner::Sign(int keyIndex, const uint8_t digest[kMd5Size],
                               uint8_t signature[kSignatureSize]) {
  const DsaKeyPair* key = Key(keyIndex);
  if (!key || key->x.empty()) return kResultNotAuthentic;
  return DsaSign(*key, digest, kMd5Size, signature);
}

bool KeyFileSigner::PublicKeys(DsaKeySet& keys) const {
  if (!KeySetFromKeyFile(keys_, keys)) return false;
  keys.SetTestSet(IsPublishedTestSet(keys));
  return true;
}

bool KeyFileSigner::HasPrivateKey(int keyIndex) const {
  const DsaKeyPair* key = Key(keyIndex);
  return key && !key->x.empty();
}

bool KeyFileSigner::IsTestKey(int keyIndex) const {
  const DsaKeyPair* key = Key(keyIndex);
  if (!key) return false;
  const std::string y = HexWithoutLeadingZeros(key->y);
  for (const char* test : kPublishedTestKeyY) {
    if (y == test) return true;
  }
  return false;
}

bool ReadKeyFile(const std::wstring& path, std::vector<DsaKeyPair>& keys, PackageError& error) {
  std::vector<uint8_t> bytes;
  std::wstring reason;
  if (!ReadWholeFile(path, bytes, reason)) {
    error = {PackageErrorKind::KeyRejected, L"key file '" + path + L"' " + reason};
    return false;
  }
  std::string parseError;
  if (!ParseKeyFile(std::string(bytes.begin(), bytes.end()), WideToUtf8(path), keys, parseError)) {
    error = {PackageErrorKind::KeyRejected, L"key file: " + Utf8ToWide(parseError)};
    return false;
  }
  return true;
}

std::unique_ptr<KeyFileSigner> LoadKeyFileSigner(const std::wstring& path,
                                                 const std::vector<int>& needed,
                                                 PackageError& error) {
  std::vector<DsaKeyPair> keys;
  if (!ReadKeyFile(path, keys, error)) return nullptr;
  std::unique_ptr<KeyFileSigner> signer(new KeyFileSigner(std::move(keys)));
  for (int index : needed) {
    if (!signer->HasPrivateKey(index)) {
      error = {PackageErrorKind::KeyRejected, L"key file '" + path + L"' has no private key " +
                                                  std::to_wstring(index) +
                                                  L" (a public key file cannot sign)"};
      return nullptr;
    }
  }
  return signer;
}
