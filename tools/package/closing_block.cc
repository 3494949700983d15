#include "tools/package/closing_block.h"

const char* ClosingKindName(ClosingKind kind) {
  switch (kind) {
    case ClosingKind::Binary:
      return "binary";
    case ClosingKind::Digest:
      return "digest";
    case ClosingKind::Text:
      return "text";
  }
  return "binary";
}

bool ParseClosingKind(const std::wstring& text, ClosingKind& kind) {
  for (ClosingKind candidate : {ClosingKind::Binary, ClosingKind::Digest, ClosingKind::Text}) {
    const std::string name = ClosingKindName(candidate);
    if (text == std::wstring(name.begin(), name.end())) {
      kind = candidate;
      return true;
    }
  }
  return false;
}

ResultCode MakeClosingBytes(ClosingKind kind, int keyIndex, StreamDigest& digest,
                            PackageSigner& signer, std::vector<uint8_t>& out) {
  uint8_t raw[kMd5Size];
  uint8_t normalized[kMd5Size];
  uint8_t signature[kSignatureSize];
  std::vector<uint8_t> block;
  if (kind == ClosingKind::Digest) {
    digest.Update(kDigestSeparator, sizeof(kDigestSeparator));
    digest.Finish(raw, normalized);
    out.insert(out.end(), kDigestSeparator, kDigestSeparator + sizeof(kDigestSeparator));
    block = MakeTextDigestBlock(normalized);
  } else {
    digest.Finish(raw, normalized);
    const bool binary = kind == ClosingKind::Binary;
    const ResultCode result = signer.Sign(keyIndex, binary ? raw : normalized, signature);
    if (result != kOk) return result;
    block = binary ? MakeBinarySignatureBlock(signature) : MakeTextSignatureBlock(signature);
  }
  out.insert(out.end(), block.begin(), block.end());
  return kOk;
}
