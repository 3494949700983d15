// Closing authentication blocks: their search, the digest of the signed range and the DSA check
// with the four built-in public keys. The path-based operations open the file themselves and
// keep nothing between calls.
#pragma once
#include <cstdint>

#include "auth/dsa_keys.h"
#include "io/gen_file.h"
#include "base/result_codes.h"

enum class AuthBlockKind : uint32_t {
  TextSignature = 0,    // "QVRSignA" ... "QVRSignA", 96 bytes, signature in hexadecimal text
  BinarySignature = 1,  // r, s, "QVRSignd", 48 bytes
  TextDigest = 2,       // "QVR_MD5a" ... "QVR_MD5a", 48 bytes, MD5 in hexadecimal text
};

// "binary", "text" or "digest", as sfxpack names the kinds in its options and reports.
inline const char* AuthBlockKindName(AuthBlockKind kind) {
  switch (kind) {
    case AuthBlockKind::TextSignature:
      return "text";
    case AuthBlockKind::TextDigest:
      return "digest";
    case AuthBlockKind::BinarySignature:
      break;
  }
  return "binary";
}

enum class AuthClass : uint32_t {
  SignatureClass = 2,  // a TextSignature or a BinarySignature block
  DigestClass = 3,     // the TextDigest block
};

constexpr uint32_t kBinarySignatureBlockSize = 48;
constexpr uint32_t kTextSignatureBlockSize = 96;
constexpr uint32_t kTextDigestBlockSize = 48;
constexpr uint32_t kSignatureSize = 40;  // r then s, 20 bytes each, big-endian
constexpr uint32_t kMd5Size = 16;

// A closing block found in a file.
struct AuthBlock {
  AuthBlockKind kind = AuthBlockKind::BinarySignature;
  uint32_t signedEnd = 0;  // the signed range is [0, signedEnd)
  // Signature blocks: the 40 signature bytes. The digest block: the 16 digest bytes first.
  uint8_t payload[kSignatureSize] = {};
};

// The three searches over an open file (disk or memory); false when that kind is absent.
// Each looks at the file's last bytes; when the file is a PE image whose header names a
// certificate table (data directory 4 with a non-zero offset), it looks just before the table
// instead (across up to 7 zero bytes of alignment), never inside or after it, and finds
// nothing when the table does not end the file exactly.
bool FindBinarySignature(CGenFile& file, AuthBlock& block);
bool FindTextSignature(CGenFile& file, AuthBlock& block);
bool FindTextDigest(CGenFile& file, AuthBlock& block);

// Binary, then text signature, then text digest: the first kind found wins. 0x2000000b when
// none is found.
ResultCode FindAuthBlockIn(CGenFile& file, AuthBlock& block);

// What the certificate table keeps the searches from using: the table named in the PE header
// does not end the file (so no block counts), or the table ends the file and a closing block's
// magic lies at the file's last bytes, inside the table, where no search looks (whether or not
// a block lies before the table). None otherwise.
enum class CertificateTableFault { None, TableNotLast, BlockInsideTable };
CertificateTableFault FindCertificateTableFault(CGenFile& file);

// Opens the path and searches it. An open failure returns the file's LastError and touches no
// output; 0x2000000b when no block is found (no kind set). Each output may be null.
ResultCode FindAuthBlock(const wchar_t* path, uint8_t* payload40, uint32_t* signedEnd,
                         AuthBlockKind* kind);

// 0 when the file's closing block belongs to `authClass` and verifies. When `keyUsed` is given
// it receives the index of the built-in key that verified a signature (-1 otherwise). Both
// signed-range digests stream the file; a read that delivers fewer bytes than asked fails the
// check with 0x20000011, it never digests what was not read.
// `keys` is the set to check with: by default this executable's own (for the stub, the keys it
// accepts); sfxpack passes the keys of the package's own stub, or a set it was given.
ResultCode VerifyFileAuth(AuthClass authClass, const wchar_t* path, int* keyUsed = nullptr,
                          const DsaKeySet& keys = EmbeddedKeySet());

// The same check of a block found already (FindAuthBlockIn over the same file), so that a caller
// that searched the file once does not search it again: the block must belong to `authClass`,
// and its signed range is digested from the path. The caller holds the file against writes
// between the search and this check.
ResultCode VerifyAuthBlock(AuthClass authClass, const wchar_t* path, const AuthBlock& block,
                           int* keyUsed = nullptr, const DsaKeySet& keys = EmbeddedKeySet());

// 0 when the signature (r then s) verifies over the digest with key `keyIndex` of `keys`
// (indexes other than 1, 2 and 3 select key 0), else 0x2000000b. A missing key verifies nothing,
// and so does a degenerate one (g or y outside 2..p-1, or not of order q modulo p): with such a
// key a signature could be made without any private key.
ResultCode VerifyDsaSignature(const uint8_t* digest, uint32_t digestLength,
                              const uint8_t signature[kSignatureSize], int keyIndex,
                              const DsaKeySet& keys = EmbeddedKeySet());

// The same check with a public key the caller gives (a setup program re-checking an entry with
// a key file it holds). The key's byte strings need to live only for the call.
struct DsaPublicKeyBytes;  // auth/dsa_keys.h
ResultCode VerifyDsaSignatureWithKey(const uint8_t* digest, uint32_t digestLength,
                                     const uint8_t signature[kSignatureSize],
                                     const DsaPublicKeyBytes& key);

// MD5 of the file's first n bytes, streamed in 256 KiB reads. 0x20000011 when the file is
// shorter than n or a read delivers fewer bytes than asked; the open's LastError when it cannot
// be opened; 8 when the read buffer cannot be allocated. The digest is zero on failure.
ResultCode Md5OfFilePrefix(const wchar_t* path, uint8_t digest[kMd5Size], uint32_t n);

// MD5 of the bytes that lie in 0x20..0x7F. The bytes are filtered through a fixed buffer, so
// no copy is allocated and the result is always 0 (8 stays reserved for an allocation failure).
ResultCode NormalizedMd5(const uint8_t* bytes, uint32_t length, uint8_t digest[kMd5Size]);
