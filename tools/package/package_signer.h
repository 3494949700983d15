// Who signs a package's blocks. The builder and `resign` only ask for a signature over a digest
// with a key index; the key file (or, in tests, a fake) decides how.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "auth/signing.h"
#include "tools/package/package_error.h"

class PackageSigner {
 public:
  virtual ~PackageSigner() = default;
  // 0, or the signing error (0x2000000b when the key is missing or has no private value).
  virtual ResultCode Sign(int keyIndex, const uint8_t digest[kMd5Size],
                          uint8_t signature[kSignatureSize]) = 0;
  // The public halves of the signing keys: what the build stamps into the stub's key block, so
  // the keys an installer accepts are always the ones it was signed with. False when none.
  virtual bool PublicKeys(DsaKeySet& keys) const = 0;
};

class KeyFileSigner final : public PackageSigner {
 public:
  explicit KeyFileSigner(std::vector<DsaKeyPair> keys) : keys_(std::move(keys)) {}
  ResultCode Sign(int keyIndex, const uint8_t digest[kMd5Size],
                  uint8_t signature[kSignatureSize]) override;
  bool PublicKeys(DsaKeySet& keys) const override;

  bool HasPrivateKey(int keyIndex) const;
  // True when key `keyIndex` is one of the project's published test keys.
  bool IsTestKey(int keyIndex) const;

 private:
  const DsaKeyPair* Key(int keyIndex) const;
  std::vector<DsaKeyPair> keys_;
};

// The published test keys' public values y, lower-case hexadecimal without leading zeros.
extern const char* const kPublishedTestKeyY[4];

// The keys of the key file at `path` (JSON, from keygen). KeyRejected, naming the file, when it
// cannot be read or parsed.
bool ReadKeyFile(const std::wstring& path, std::vector<DsaKeyPair>& keys, PackageError& error);

// A signer with the key file's keys; null and KeyRejected as ReadKeyFile, or when a key of
// `needed` has no private value (a public key file cannot sign).
std::unique_ptr<KeyFileSigner> LoadKeyFileSigner(const std::wstring& path,
                                                 const std::vector<int>& needed,
                                                 PackageError& error);
