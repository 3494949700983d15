// A package built into a file and checked there as the installer will check itself. The file is
// meant to be a partial one beside the output: on failure it holds whatever was written, and the
// caller removes it.
#pragma once
#include <string>

#include "auth/dsa_keys.h"
#include "tools/package/package_builder.h"
#include "tools/package/package_error.h"

// BuildPackage into the file at `path`, created (or emptied) first. WriteFailed when it cannot be
// created or written.
bool BuildPackageFile(const BuildRequest& request, PackageSigner& signer, const std::wstring& path,
                      BuildLayout& layout, PackageError& error);

// Checks the package at `path`, closed by a block of kind `closing`, with the keys stamped into
// its own stub (received in `keys`): the closing block must verify, except a text signature,
// which the bootstrapper refuses and so is not checked. `verifiedKey` receives the key that
// verified a signature (-1 otherwise). Rejected when the keys cannot be read back or the block
// does not verify.
bool VerifyBuiltPackage(const std::wstring& path, AuthBlockKind closing, DsaKeySet& keys,
                        int& verifiedKey, PackageError& error);
