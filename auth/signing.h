// The signing side, used by the package builder and by tests (library sfx_auth_signing, never
// linked into the stub): the key-file reader, DSA signing over a digest with a private key,
// and writers for the closing blocks and the per-record binary block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "auth/auth.h"
#include "auth/dsa_keys.h"

// A DSA key pair as big-endian byte strings; x is empty for a public-only key.
struct DsaKeyPair {
  std::vector<uint8_t> p, q, g, y, x;
};

// Parses a key file's text (JSON: {"keys": [{"index": n, "p": hex, "q": hex, "g": hex,
// "y": hex, "x": hex?}, ...]}) that the caller read. Returns false with a one-line reason in
// `error`, starting with `origin` (the file's name), when it is malformed or over 1 MiB. On
// success keys[i] is the key with index i (0..3, each at most once); the vector ends at the
// highest index given, and an index the file skips leaves an entry with every value empty. Every
// key must pass CheckDsaKey (the reason names the key's index). A member named twice in one
// object is refused.
constexpr size_t kMaxKeyFileSize = 1 << 20;
bool ParseKeyFile(const std::string& text, const std::string& origin,
                  std::vector<DsaKeyPair>& keys, std::string& error);

// A DSA key the bootstrapper can use: p a 1024-bit prime, q a 160-bit prime dividing p - 1,
// 1 < g < p with g^q = 1 (mod p), 1 < y < p with y^q = 1 (mod p), and, when x is given,
// 0 < x < q with y = g^x (mod p). False with a one-line reason that names no value of the key.
// ParseKeyFile applies it to every key it reads.
constexpr unsigned kDsaPBits = 1024;
constexpr unsigned kDsaQBits = 160;
bool CheckDsaKey(const DsaKeyPair& key, std::string& reason);
// The same for every key a set carries (an all-zero slot is a missing key and passes); the
// reason starts with "key N". True for a set without keys.
bool CheckKeySet(const DsaKeySet& keys, std::string& reason);

// Key blocks with their magic (see auth/dsa_keys.h). KeySetFromBlock: false when `block` is
// not one. KeySetToBlock writes kKeyBlockSize bytes.
bool KeySetFromBlock(const uint8_t* block, size_t size, DsaKeySet& keys);
void KeySetToBlock(const DsaKeySet& keys, uint8_t* block);
// The public halves of a key file's keys as a set (keys missing from the file stay missing).
bool KeySetFromKeyFile(const std::vector<DsaKeyPair>& keys, DsaKeySet& set);
// SHA-256 over the set's key bytes, in lower-case hexadecimal: the set's fingerprint.
std::string KeySetFingerprint(const DsaKeySet& keys);

// Signs the digest (read as one unsigned big-endian integer) with k derived from the key and the
// digest (RFC 6979, auth/dsa_nonce.h): the same key and digest always give the same signature.
// Returns 0, or 0x2000000b when the key has no x or is malformed (or, with a chance of about
// 2^-159, when that k gives r or s = 0).
ResultCode DsaSign(const DsaKeyPair& key, const uint8_t* digest, uint32_t digestLength,
                   uint8_t signature[kSignatureSize]);

// Block writers: each returns the block's bytes, to be appended right after the signed range.
std::vector<uint8_t> MakeBinarySignatureBlock(const uint8_t signature[kSignatureSize]);
std::vector<uint8_t> MakeTextSignatureBlock(const uint8_t signature[kSignatureSize]);
std::vector<uint8_t> MakeTextDigestBlock(const uint8_t digest[kMd5Size]);

// MD5 of a byte range.
void Md5(const uint8_t* bytes, size_t length, uint8_t digest[kMd5Size]);

// The closing block for `bytes` (the signed range, which the block follows): a binary signature
// over their MD5, a text signature over their NormalizedMd5, or the text digest block. The
// signing ones return DsaSign's result and leave `block` empty on failure.
ResultCode SignBinaryBlock(const DsaKeyPair& key, const uint8_t* bytes, uint32_t length,
                           std::vector<uint8_t>& block);
ResultCode SignTextBlock(const DsaKeyPair& key, const uint8_t* bytes, uint32_t length,
                         std::vector<uint8_t>& block);
std::vector<uint8_t> DigestTextBlock(const uint8_t* bytes, uint32_t length);
