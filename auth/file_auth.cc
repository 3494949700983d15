// The path-based operations: each opens the file it needs, closes it before returning and keeps
// nothing between calls.
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "auth/auth.h"
#include "auth/block_format.h"
#include "auth/md5_digest.h"

namespace {

// Large reads: under Wine every read is a call through the emulated system, and the signed
// range is the whole package.
constexpr uint32_t kReadChunk = 256u << 10;

// Streams the file's first n bytes through MD5, raw or normalized. Every read must deliver all
// it was asked for: a file that shrinks or fails under the digest gives 0x20000011, never a
// digest of bytes that were not read. (The read's LastError is not used: at a plain end of
// file it holds whatever the runtime reported last.)
ResultCode DigestFilePrefix(const wchar_t* path, uint32_t n, bool normalized,
                            uint8_t digest[kMd5Size]) {
  CUFile file;
  if (!file.OpenRead(path)) return file.LastError();
  if (file.GetSize() < n) return kResultBadRecord;
  if (file.Seek(0, kSeekBegin) != 0) return kResultBadRecord;

  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kReadChunk]);
  if (!chunk) return kErrNotEnoughMemory;
  uint8_t* buffer = chunk.get();
  Md5Stream md5;
  for (uint32_t done = 0; done < n;) {
    const uint32_t length = n - done < kReadChunk ? n - done : kReadChunk;
    uint32_t count = 0;
    if (!file.Read(buffer, length, &count) || count != length) return kResultBadRecord;
    if (normalized) {
      md5.UpdateNormalized(buffer, length);
    } else {
      md5.Update(buffer, length);
    }
    done += length;
  }
  md5.Final(digest);
  return kOk;
}

bool KindBelongsTo(AuthBlockKind kind, AuthClass authClass) {
  switch (authClass) {
    case AuthClass::SignatureClass:
      return kind == AuthBlockKind::TextSignature || kind == AuthBlockKind::BinarySignature;
    case AuthClass::DigestClass:
      return kind == AuthBlockKind::TextDigest;
  }
  return false;
}

// Tries the keys in order until one verifies; the result of the last key tried.
ResultCode VerifyWithKeys(const uint8_t digest[kMd5Size], const uint8_t* signature,
                          const int* order, size_t keyCount, int* keyUsed,
                          const DsaKeySet& keys) {
  ResultCode result = kResultNotAuthentic;
  for (size_t i = 0; i < keyCount; ++i) {
    result = VerifyDsaSignature(digest, kMd5Size, signature, order[i], keys);
    if (result == kOk) {
      if (keyUsed) *keyUsed = order[i];
      break;
    }
  }
  return result;
}

// Opens the path and searches it: the open's LastError, or FindAuthBlockIn's result.
ResultCode FindAuthBlockAt(const wchar_t* path, AuthBlock& block) {
  CUFile file;
  if (!file.OpenRead(path)) return file.LastError();
  return FindAuthBlockIn(file, block);
}

}  // namespace

ResultCode FindAuthBlock(const wchar_t* path, uint8_t* payload40, uint32_t* signedEnd,
                         AuthBlockKind* kind) {
  AuthBlock block;
  const ResultCode result = FindAuthBlockAt(path, block);
  if (result != kOk) return result;
  if (payload40) {
    const bool digest = block.kind == AuthBlockKind::TextDigest;
    std::memcpy(payload40, block.payload, digest ? kMd5Size : kSignatureSize);
  }
  if (signedEnd) *signedEnd = block.signedEnd;
  if (kind) *kind = block.kind;
  return kOk;
}

ResultCode VerifyFileAuth(AuthClass authClass, const wchar_t* path, int* keyUsed,
                          const DsaKeySet& keys) {
  if (keyUsed) *keyUsed = -1;
  AuthBlock block;
  const ResultCode found = FindAuthBlockAt(path, block);
  if (found != kOk) return found;
  return VerifyAuthBlock(authClass, path, block, keyUsed, keys);
}

ResultCode VerifyAuthBlock(AuthClass authClass, const wchar_t* path, const AuthBlock& block,
                           int* keyUsed, const DsaKeySet& keys) {
  if (keyUsed) *keyUsed = -1;
  if (!KindBelongsTo(block.kind, authClass)) return kResultNotAuthentic;
  uint8_t digest[kMd5Size];
  const ResultCode digested =
      DigestFilePrefix(path, block.signedEnd, block.kind != AuthBlockKind::BinarySignature, digest);
  if (digested != kOk) return digested;
  switch (block.kind) {
    case AuthBlockKind::BinarySignature:
      return VerifyWithKeys(digest, block.payload, auth_format::kBinarySignatureKeys,
                            std::size(auth_format::kBinarySignatureKeys), keyUsed, keys);
    case AuthBlockKind::TextSignature:
      return VerifyWithKeys(digest, block.payload, auth_format::kTextSignatureKeys,
                            std::size(auth_format::kTextSignatureKeys), keyUsed, keys);
    case AuthBlockKind::TextDigest:
      return std::memcmp(digest, block.payload, kMd5Size) == 0 ? kOk : kResultNotAuthentic;
  }
  return kResultNotAuthentic;
}

ResultCode Md5OfFilePrefix(const wchar_t* path, uint8_t digest[kMd5Size], uint32_t n) {
  std::memset(digest, 0, kMd5Size);
  return DigestFilePrefix(path, n, false, digest);
}
