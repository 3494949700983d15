// Renewing a package's closing block after its header changed. Code signing (Authenticode)
// rewrites two header fields inside the closing block's signed range, the checksum and the
// certificate-table entry, and appends the certificate table behind the block. Resigning clears
// the checksum (0: not computed; code signing leaves it outside its own signature) and renews
// the block only when it no longer verifies, so running it again after the last code signing
// leaves the code signature intact.
#pragma once
#include <cstdint>
#include <vector>

#include "auth/auth.h"
#include "tools/package/package_builder.h"
#include "tools/package/package_signer.h"

struct ResignOutcome {
  AuthBlockKind kind = AuthBlockKind::BinarySignature;
  uint32_t signedEnd = 0;
  bool checksumCleared = false;
  bool blockRenewed = false;
  bool codeSigned = false;
  int verifiedKey = -1;  // the built-in key that verifies the block afterwards (-1: none)
};

// Works on the whole file in memory and leaves it unchanged on failure. `signer` may be null
// until a binary block has to be renewed; then the function fails with KeyRejected.
bool ResignPackage(std::vector<uint8_t>& bytes, int keyIndex, PackageSigner* signer,
                   ResignOutcome& outcome, PackageError& error);

// True when a binary block at `signedEnd` verifies over the bytes before it with a built-in
// key the bootstrapper tries (1, 0, 2); the key in `key`.
// With the keys of the package's own stub.
bool BinaryBlockVerifies(const std::vector<uint8_t>& bytes, uint32_t signedEnd, int& key);
