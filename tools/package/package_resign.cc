/*
 * Checks a package's closing authentication block after its header has changed, and renews the
 * block if it no longer verifies. ResignPackage finds the block and refuses a text signature. If
 * the PE checksum is nonzero and lies inside the signed range, it zeroes it. It then either
 * refreshes a text digest block, or checks a binary block with the stub's own keys through
 * BinaryBlockVerifies. Only when that check fails does it sign again through the PackageSigner.
 * The checksum must be zeroed before verifying and signing, since both hash every byte up to
 * signedEnd.
 */
#include "tools/package/package_resign.h"

#include <cstring>

#include "auth/block_format.h"
#include "auth/pe_header.h"
#include "auth/signing.h"
#include "io/gen_file.h"
#include "tools/package/key_block_image.h"

namespace {

// Compares the normalized MD5 of the bytes before signedEnd with the payload of the text digest
// block found in the file. The block found must also end its signed range at this same signedEnd.
bool DigestBlockVerifies(const std::vector<uint8_t>& bytes, uint32_t signedEnd) {
  uint8_t normalized[kMd5Size];
  NormalizedMd5(bytes.data(), signedEnd, normalized);
  CMFile file;
  file.Open(static_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  AuthBlock block;
  return FindTextDigest(file, block) && block.signedEnd == signedEnd &&
         std::memcmp(block.payload, normalized, kMd5Size) == 0;
}

}  // namespace

bool BinaryBlockVerifies(const std::vector<uint8_t>& bytes, uint32_t signedEnd, int& key) {
  // The signature must fit wholly after signedEnd. The first test keeps the subtraction from
  // wrapping: with size 100 and signedEnd 120 it returns at once.
  if (signedEnd > bytes.size() || bytes.size() - signedEnd < kSignatureSize) return false;
  // With the keys the package's own stub carries: what the installer will check itself with.
  size_t blockOffset = 0;
  std::wstring reason;
  DsaKeySet keys;
  if (!FindKeyBlock(bytes.data(), bytes.size(), blockOffset, reason) ||
      !KeySetFromBlock(bytes.data() + blockOffset, bytes.size() - blockOffset, keys)) {
    return false;
  }
  uint8_t digest[kMd5Size];
  Md5(bytes.data(), signedEnd, digest);
  // Candidates are tried in kBinarySignatureKeys order and the first that verifies is reported.
  // `key` is left untouched when none verifies.
  for (int candidate : auth_format::kBinarySignatureKeys) {
    if (VerifyDsaSignature(digest, kMd5Size, bytes.data() + signedEnd, candidate, keys) == kOk) {
      key = candidate;
      return true;
    }
  }
  return false;
}

bool ResignPackage(std::vector<uint8_t>& bytes, int keyIndex, PackageSigner* signer,
                   ResignOutcome& outcome, PackageError& error) {
  // Resets every field so nothing from an earlier call shows up in this call's report.
  outcome = ResignOutcome();
  // The bound is checked before the size is narrowed to uint32_t for the in-memory file below.
  if (bytes.size() > kMaxPackageSize) {
    error = {PackageErrorKind::BadInput, L"the file is 2 GiB or larger"};
    return false;
  }
  CMFile file;
  file.Open(static_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  AuthBlock block;
  if (FindAuthBlockIn(file, block) != kOk) {
    error = {PackageErrorKind::Rejected, L"no closing authentication block found"};
    return false;
  }
  outcome.kind = block.kind;
  outcome.signedEnd = block.signedEnd;
  if (block.kind == AuthBlockKind::TextSignature) {
    error = {PackageErrorKind::BadInput, L"the package is closed by a text signature, which the bootstrapper "
                            L"refuses; rebuild it with a binary closing block"};
    return false;
  }

  PeHeaderFields pe;
  uint8_t savedChecksum[4] = {};
  if (ReadPeHeaderFields(bytes.data(), bytes.size(), pe)) {
    outcome.codeSigned = IsCodeSigned(pe);
    // Only a nonzero checksum whose four bytes end at or before signedEnd is zeroed. A copy is
    // kept so a failed signing can put it back.
    if (pe.checksum != 0 && pe.checksumOffset + 4 <= block.signedEnd) {
      std::memcpy(savedChecksum, bytes.data() + pe.checksumOffset, 4);
      std::memset(bytes.data() + pe.checksumOffset, 0, 4);
      outcome.checksumCleared = true;
    }
  }

  // A text digest needs no key: when it no longer matches, a fresh block built from the normalized
  // MD5 is written over the old one at signedEnd.
  if (block.kind == AuthBlockKind::TextDigest) {
    if (!DigestBlockVerifies(bytes, block.signedEnd)) {
      uint8_t normalized[kMd5Size];
      NormalizedMd5(bytes.data(), block.signedEnd, normalized);
      const std::vector<uint8_t> renewed = MakeTextDigestBlock(normalized);
      std::memcpy(bytes.data() + block.signedEnd, renewed.data(), renewed.size());
      outcome.blockRenewed = true;
    }
    return true;
  }

  // A binary block that still verifies is kept as it is, so only the checksum may have changed.
  if (BinaryBlockVerifies(bytes, block.signedEnd, outcome.verifiedKey)) return true;
  uint8_t digest[kMd5Size];
  Md5(bytes.data(), block.signedEnd, digest);
  uint8_t signature[kSignatureSize];
  // A null signer counts as a failure with kResultNotAuthentic, which leads to the message asking
  // for a key file.
  const ResultCode result = signer ? signer->Sign(keyIndex, digest, signature) : kResultNotAuthentic;
  if (result != kOk) {
    // Nothing changes on failure.
    if (outcome.checksumCleared) std::memcpy(bytes.data() + pe.checksumOffset, savedChecksum, 4);
    error = {PackageErrorKind::KeyRejected, signer ? L"signing with key " + std::to_wstring(keyIndex) +
                                         L" failed (result " + std::to_wstring(result) + L")"
                                   : L"the closing block must be re-signed: give --key KEYFILE"};
    return false;
  }
  std::memcpy(bytes.data() + block.signedEnd, signature, kSignatureSize);
  outcome.blockRenewed = true;
  // Called again only to fill outcome.verifiedKey. Its result is ignored, so verifiedKey stays -1
  // when no key the stub carries verifies the new signature.
  BinaryBlockVerifies(bytes, block.signedEnd, outcome.verifiedKey);
  return true;
}
