// Small fixtures for sfxpack's tests: a minimal PE image, a scratch folder, a signer whose
// signatures are a pure function of the digest (so whole packages can be compared byte for
// byte), and the test key set.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/sample_data.h"
#include "support/scratch_folder.h"
#include "tools/package/package_builder.h"

// A 2.5 KiB PE32+ console image with one section that holds an empty key block at 0x210
// (offsets: checksum 0x98, certificate entry 0xE8).
std::vector<uint8_t> MinimalPeImage();

class FakeSigner final : public PackageSigner {
 public:
  ResultCode Sign(int keyIndex, const uint8_t digest[kMd5Size],
                  uint8_t signature[kSignatureSize]) override;
  bool PublicKeys(DsaKeySet& keys) const override;  // the test set's
};

class MemorySink final : public PackageSink {
 public:
  bool Write(const uint8_t* bytes, size_t length) override {
    data.insert(data.end(), bytes, bytes + length);
    return true;
  }
  std::vector<uint8_t> data;
};

// The signer over the published test keys (the ones this build embeds by default).
KeyFileSigner TestKeySigner();

std::vector<uint8_t> TextBytes(size_t length, uint32_t seed);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Sets a file's modification time, in seconds since 1970.
void SetModificationTime(const std::wstring& path, int64_t seconds);
