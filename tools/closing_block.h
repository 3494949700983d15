// The closing authentication block that ends a package, made from the digests of everything
// before it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/package_signer.h"
#include "tools/stream_digest.h"

enum class ClosingKind { Binary, Digest, Text };

// "binary", "digest", "text".
const char* ClosingKindName(ClosingKind kind);
bool ParseClosingKind(const std::wstring& text, ClosingKind& kind);

// A digest block follows the trailer after these two bytes: the bootstrapper looks for the
// trailer 2 bytes before the block's opening magic. They lie outside 0x20..0x7F, so they do not
// change the block's digest.
constexpr uint8_t kDigestSeparator[2] = {'\r', '\n'};

// Largest number of bytes MakeClosingBytes appends.
constexpr uint32_t kMaxClosingBytes = 2 + kTextSignatureBlockSize;

// Appends to `out` what follows the trailer: the separator and the digest block, or a binary
// or text signature block signed with key `keyIndex`. `digest` holds everything written before;
// the separator is fed to it. Returns 0 or the signer's error.
ResultCode MakeClosingBytes(ClosingKind kind, int keyIndex, StreamDigest& digest,
                            PackageSigner& signer, std::vector<uint8_t>& out);
