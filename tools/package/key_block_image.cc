/*
 * Finds the one key block in a PE image by searching for its magic within the image's section
 * bytes. It then reads a key set out of an installer, or writes one into a stub held in memory.
 * Both reading and stamping check the set with CheckKeySet. The published test set is recognised
 * by comparing its fingerprint, and DescribeKeySet names a set for messages.
 */
#include "tools/package/key_block_image.h"

#include <algorithm>
#include <cstring>

#include "auth/pe_header.h"
#include "io/gen_file.h"
#include "sfx_key_info.h"
#include "tools/package/file_bytes.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

// A stub's image is small; only its head is read to find the block in an installer.
constexpr uint32_t kMaxImageRead = 64u << 20;

}  // namespace

bool FindKeyBlock(const uint8_t* image, size_t size, size_t& offset, std::wstring& reason) {
  PeHeaderFields fields;
  if (!ReadPeHeaderFields(image, size, fields) || fields.imageEnd == 0) {
    reason = L"is not a Windows executable (PE image) with a readable section table";
    return false;
  }
  // The search ends where the section table says the image ends, or at the buffer's end if that
  // comes first. Bytes appended after the image, such as a package, are not searched.
  const size_t end = std::min<size_t>(fields.imageEnd, size);
  const uint8_t* magic = reinterpret_cast<const uint8_t*>(key_block::kMagic);
  const uint8_t* at = std::search(image, image + end, magic, magic + key_block::kMagicSize);
  // A magic found too close to the end for a whole block counts as no block, so kKeyBlockSize
  // bytes can always be read or written from the offset.
  if (at == image + end || static_cast<size_t>(image + end - at) < kKeyBlockSize) {
    reason = L"has no key block: it is not a bootstrapper of this version";
    return false;
  }
  // Searching again from one byte past the first match also finds a second magic that overlaps the
  // first.
  const uint8_t* again = std::search(at + 1, image + end, magic, magic + key_block::kMagicSize);
  if (again != image + end) {
    reason = L"has more than one key block";
    return false;
  }
  offset = static_cast<size_t>(at - image);
  return true;
}

bool ReadInstallerKeySet(const std::wstring& path, DsaKeySet& keys, std::wstring& reason,
                         bool* unreadable) {
  // Stays true until the head has been read, so failures to open or read report unreadable, and
  // later ones (no block, a refused key) report false.
  if (unreadable) *unreadable = true;
  CUFile file;
  if (!file.OpenRead(path.c_str())) {
    reason = L"cannot be opened: " + SystemErrorText(file.LastError());
    return false;
  }
  // At most the first 64 MiB are read, so a block beyond that point is reported as missing.
  const uint32_t length = std::min(file.GetSize(), kMaxImageRead);
  std::vector<uint8_t> head(length);
  uint32_t count = 0;
  if (!file.Read(head.data(), length, &count) || count != length) {
    reason = L"cannot be read";
    return false;
  }
  if (unreadable) *unreadable = false;
  size_t offset = 0;
  if (!FindKeyBlock(head.data(), head.size(), offset, reason)) return false;
  KeySetFromBlock(head.data() + offset, head.size() - offset, keys);
  std::string invalid;
  if (!CheckKeySet(keys, invalid)) {
    // A refused set is cleared, so the caller is never left holding keys that failed the check.
    keys = DsaKeySet();
    reason = L"carries a key set that verifies nothing safely: " + Utf8ToWide(invalid);
    return false;
  }
  return true;
}

bool StampKeySet(std::vector<uint8_t>& stub, const DsaKeySet& keys, std::wstring& reason) {
  // A key that is not a DSA key may accept signatures made without any private key.
  std::string invalid;
  if (!CheckKeySet(keys, invalid)) {
    reason = L"cannot take the keys: " + Utf8ToWide(invalid);
    return false;
  }
  size_t offset = 0;
  if (!FindKeyBlock(stub.data(), stub.size(), offset, reason)) return false;
  KeySetToBlock(keys, stub.data() + offset);
  return true;
}

bool IsPublishedTestSet(const DsaKeySet& keys) {
  // HasKeys is checked first, so an empty set is never taken for the test set.
  return keys.HasKeys() && KeySetFingerprint(keys) == SFX_TEST_KEY_SET_FINGERPRINT;
}

std::string DescribeKeySet(const DsaKeySet& keys) {
  if (!keys.HasKeys()) return "no keys";
  if (IsPublishedTestSet(keys)) return "the published TEST key set (never for release)";
  return "key set " + KeySetFingerprint(keys);
}
