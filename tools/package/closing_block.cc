#include "tools/package/closing_block.h"

ResultCode MakeClosingBytes(AuthBlockKind kind, int keyIndex, StreamDigest& digest,
                            PackageSigner& signer, std::vector<uint8_t>& out) {
  uint8_t raw[kMd5Size];
  uint8_t normalized[kMd5Size];
  uint8_t signature[kSignatureSize];
  std::vector<uint8_t> block;
  if (kind == AuthBlockKind::TextDigest) {
    digest.Update(kDigestSeparator, sizeof(kDigestSeparator));
    digest.Finish(raw, normalized);
    out.insert(out.end(), kDigestSeparator, kDigestSeparator + sizeof(kDigestSeparator));
    block = MakeTextDigestBlock(normalized);
  } else {
    digest.Finish(raw, normalized);
    const bool binary = kind == AuthBlockKind::BinarySignature;
    const ResultCode result = signer.Sign(keyIndex, binary ? raw : normalized, signature);
    if (result != kOk) return result;
    block = binary ? MakeBinarySignatureBlock(signature) : MakeTextSignatureBlock(signature);
  }
  out.insert(out.end(), block.begin(), block.end());
  return kOk;
}
