/*
 * Signs with keys read from a keygen JSON file. ReadKeyFile reads the file and screens its first
 * bytes with KeyFileKindFault, so a PEM, DER or binary file is named as such before ParseKeyFile
 * sees it. LoadKeyFileSigner wraps the keys in a KeyFileSigner and refuses when any needed index
 * lacks a private value. Every KeyFileSigner query resolves an index through Key, which treats an
 * out-of-range index, or an entry with an empty p, as absent.
 */
#include "tools/package/package_signer.h"

#include "auth/dsa_keys.h"
#include "base/hex.h"
#include "tools/package/file_bytes.h"
#include "tools/package/key_block_image.h"
#include "tools/package/text_convert.h"

namespace {

// Example: bytes {0x00, 0x01, 0x23} give "000123", then "123". Empty or all-zero input gives "0".
std::string HexWithoutLeadingZeros(const std::vector<uint8_t>& bytes) {
  const std::string hex = HexText(bytes);
  const size_t first = hex.find_first_not_of('0');
  return first == std::string::npos ? "0" : hex.substr(first);
}

// compare shortens the length to the end of the text, so a short tail simply fails to match. `at`
// must not exceed text.size().
bool StartsWith(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Why `text` cannot be a key file as keygen writes it, from its first bytes, so that a file of
// another kind is named as such rather than described by the JSON parser's syntax error; empty
// when it may be one.
std::string KeyFileKindFault(const std::string& text) {
  // A byte-order mark is no fault: the JSON reader skips it, as editors on Windows write it.
  const size_t start = StartsWith(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
  // Whitespace after the optional byte-order mark is skipped, so text holding only whitespace
  // counts as empty.
  const size_t first = text.find_first_not_of(" \t\r\n", start);
  if (first == std::string::npos) return "it is empty";
  if (StartsWith(text, first, "-----BEGIN")) {
    return "it looks like a PEM file (a certificate or an OpenSSL key, which only the "
           "code-signing command takes)";
  }
  // DER, PKCS#12 and the like start with a SEQUENCE; any other binary has a control byte.
  if (static_cast<uint8_t>(text[first]) == 0x30 && text.size() > first + 1 &&
      (static_cast<uint8_t>(text[first + 1]) & 0x80) != 0) {
    return "it looks like a DER or PKCS#12 file (a certificate or a key for code signing)";
  }
  // Runs after the leading-byte tests so that PEM and DER files get their own messages. The whole
  // text is scanned, and tab, CR and LF are the only control bytes allowed.
  for (const char c : text) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') return "it is a binary file";
  }
  // The text has no control bytes here. Anything whose first non-blank character is not '{' is
  // refused, for example a JSON array.
  if (text[first] != '{') return "it is text, but not a JSON object";
  return "";
}

}  // namespace

const DsaKeyPair* KeyFileSigner::Key(int keyIndex) const {
  // A negative or too-large index gives null, and so does an entry with an empty p.
  if (keyIndex < 0 || static_cast<size_t>(keyIndex) >= keys_.size()) return nullptr;
  const DsaKeyPair& key = keys_[keyIndex];
  return key.p.empty() ? nullptr : &key;
}

ResultCode KeyFileSigner::Sign(int keyIndex, const uint8_t digest[kMd5Size],
                               uint8_t signature[kSignatureSize]) {
  const DsaKeyPair* key = Key(keyIndex);
  // A missing key, or one without its private value x, yields kResultNotAuthentic rather than a
  // signing attempt. ResignPackage reports that as KeyRejected.
  if (!key || key->x.empty()) return kResultNotAuthentic;
  return DsaSign(*key, digest, kMd5Size, signature);
}

bool KeyFileSigner::PublicKeys(DsaKeySet& keys) const {
  if (!KeySetFromKeyFile(keys_, keys)) return false;
  // Marks the set as a test set when IsPublishedTestSet recognizes it.
  keys.SetTestSet(IsPublishedTestSet(keys));
  return true;
}

bool KeyFileSigner::HasPrivateKey(int keyIndex) const {
  const DsaKeyPair* key = Key(keyIndex);
  return key && !key->x.empty();
}

bool KeyFileSigner::IsTestKey(int keyIndex) const {
  const DsaKeyPair* key = Key(keyIndex);
  if (!key) return false;
  // y is stripped of leading zeros, so it compares equal to the kPublishedTestKeyY form however
  // many zero bytes pad it.
  const std::string y = HexWithoutLeadingZeros(key->y);
  for (const char* test : kPublishedTestKeyY) {
    if (y == test) return true;
  }
  return false;
}

bool ReadKeyFile(const std::wstring& path, std::vector<DsaKeyPair>& keys, PackageError& error) {
  std::vector<uint8_t> bytes;
  std::wstring reason;
  if (!ReadWholeFile(path, bytes, reason)) {
    error = {PackageErrorKind::KeyRejected, L"key file '" + path + L"' " + reason};
    return false;
  }
  // The bytes are copied into the string unchanged; there is no encoding check at this point.
  const std::string text(bytes.begin(), bytes.end());
  const std::string kindFault = KeyFileKindFault(text);
  if (!kindFault.empty()) {
    error = {PackageErrorKind::KeyRejected,
             L"'" + path + L"' is not a key file of sfxpack keygen (JSON): " +
                 Utf8ToWide(kindFault) + L"; 'sfxpack keygen DIR' makes one"};
    return false;
  }
  std::string parseError;
  if (!ParseKeyFile(text, "'" + WideToUtf8(path) + "'", keys, parseError)) {
    error = {PackageErrorKind::KeyRejected, L"key file: " + Utf8ToWide(parseError)};
    return false;
  }
  return true;
}

std::unique_ptr<KeyFileSigner> LoadKeyFileSigner(const std::wstring& path,
                                                 const std::vector<int>& needed,
                                                 PackageError& error) {
  std::vector<DsaKeyPair> keys;
  if (!ReadKeyFile(path, keys, error)) return nullptr;
  std::unique_ptr<KeyFileSigner> signer(new KeyFileSigner(std::move(keys)));
  bool anyPrivate = false;
  // anyPrivate only chooses the hint. When no built-in key has a private value, the message points
  // to the private key file.
  for (int index = 0; index < kBuiltInKeyCount; ++index) {
    anyPrivate = anyPrivate || signer->HasPrivateKey(index);
  }
  // The first needed index without a private value fails the whole load. An empty `needed` accepts
  // any file that parses.
  for (int index : needed) {
    if (!signer->HasPrivateKey(index)) {
      error = {PackageErrorKind::KeyRejected, L"key file '" + path + L"' has no private key " +
                                                  std::to_wstring(index) +
                                                  L" (a public key file cannot sign)" +
                                                  (anyPrivate ? L""
                                                              : L": give the private key file "
                                                                L"(private-keys.json, as 'sfxpack "
                                                                L"keygen' writes it)")};
      return nullptr;
    }
  }
  return signer;
}
