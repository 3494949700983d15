// The closing authentication block that ends a package, made from the digests of everything
// before it.
#pragma once
#include <cstdint>
#include <vector>

#include "auth/auth.h"
#include "tools/package/package_signer.h"
#include "tools/package/stream_digest.h"

// A digest block follows the trailer after these two bytes, which lie outside 0x20..0x7F and so
// do not change the block's digest. (The bootstrapper refuses a digest-closed package: the
// block authenticates nothing. It is made only to test that refusal.)
constexpr uint8_t kDigestSeparator[2] = {'\r', '\n'};

// Largest number of bytes MakeClosingBytes appends.
constexpr uint32_t kMaxClosingBytes = 2 + kTextSignatureBlockSize;

// Appends to `out` what follows the trailer: the separator and the digest block, or a binary
// or text signature block signed with key `keyIndex`. `digest` holds everything written before;
// the separator is fed to it. Returns 0 or the signer's error.
ResultCode MakeClosingBytes(AuthBlockKind kind, int keyIndex, StreamDigest& digest,
                            PackageSigner& signer, std::vector<uint8_t>& out);
