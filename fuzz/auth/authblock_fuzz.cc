// The closing-block search over arbitrary bytes in a memory file. Besides the sanitizers'
// checks, a block that is reported must lie inside the file and carry its magics.
#include <cstdint>
#include <cstring>

#include "auth/auth.h"
#include "auth/pe_header.h"

namespace {

bool BytesAre(const uint8_t* data, size_t size, uint64_t at, const char* text) {
  const size_t length = std::strlen(text);
  return at <= size && length <= size - at && std::memcmp(data + at, text, length) == 0;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kNothing = 0;
  if (size > 0x7FFFFFFF) return 0;
  CMFile file;
  if (!file.Open(size == 0 ? &kNothing : data, static_cast<uint32_t>(size))) return 0;

  AuthBlock block;
  if (FindAuthBlockIn(file, block) != kOk) return 0;
  const uint64_t end = block.signedEnd;
  switch (block.kind) {
    case AuthBlockKind::BinarySignature:
      Check(BytesAre(data, size, end + 40, "QVRSignd"));
      break;
    case AuthBlockKind::TextSignature:
      Check(BytesAre(data, size, end, "QVRSignA") && BytesAre(data, size, end + 88, "QVRSignA"));
      break;
    case AuthBlockKind::TextDigest:
      Check(BytesAre(data, size, end, "QVR_MD5a") && BytesAre(data, size, end + 40, "QVR_MD5a"));
      break;
  }
  // A file whose PE header names a certificate table has its block just before the table
  // (a binary block across at most 7 zero bytes, a text block within the text scan's window of
  // 99 bytes more), never inside or after it; any other file's binary block at the very end
  // wins. The text scans never reach position 0.
  PeHeaderFields fields;
  file.Seek(0, kSeekBegin);
  if (ReadPeHeaderFields(file, fields) && fields.certificateTableOffset != 0) {
    const uint64_t blockEnd = end + (block.kind == AuthBlockKind::BinarySignature ? 48
                                     : block.kind == AuthBlockKind::TextSignature ? 96
                                                                                   : 48);
    const uint64_t slack = block.kind == AuthBlockKind::BinarySignature ? 7 : 7 + 99;
    Check(blockEnd <= fields.certificateTableOffset &&
          fields.certificateTableOffset - blockEnd <= slack);
  } else if (size >= 48 && BytesAre(data, size, size - 8, "QVRSignd")) {
    Check(block.kind == AuthBlockKind::BinarySignature && end == size - 48);
  }
  return 0;
}
