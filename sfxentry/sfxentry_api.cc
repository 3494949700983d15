// The C border: every function catches whatever the C++ inside throws and answers with a code.
#include "sfxentry/sfxentry.h"

#include <new>
#include <vector>

#include "io/gen_file.h"
#include "sfxentry/c_border.h"
#include "sfxentry/entry_steps.h"

namespace {

using sfxentry::Guarded;

// The largest entry the record reader's 32-bit signed positions can address.
constexpr size_t kMaxEntrySize = 0x7FFFFFFF;

// Both opening paths refuse entries above kMaxEntrySize, so the size always fits in 32 bits here.
uint32_t EntryLength(const sfxentry_entry& entry) {
  return static_cast<uint32_t>(entry.bytes.size());
}

// The verified or unverified decode both paths of output share.
int Decode(const sfxentry_entry* entry, const sfxentry_keys* keys,
           std::unique_ptr<uint8_t[]>& out, uint32_t& outLength) {
  uint32_t length = EntryLength(*entry);
  // With keys, the record must pass the signature check first. length is also passed as the
  // check's signed-length output, so the decode covers the length the check leaves in it. Without
  // keys the whole entry is decoded unchecked.
  if (keys) {
    const int checked =
        sfxentry::CheckRecordSignature(entry->bytes.data(), length, keys->key0, length);
    if (checked != SFXENTRY_OK) return checked;
  }
  return sfxentry::DecodeRecord(entry->bytes.data(), length, out, outLength);
}

}  // namespace

extern "C" {

int sfxentry_keys_parse(const char* text, size_t length, sfxentry_keys** keys) {
  if (!text || !keys) return SFXENTRY_E_ARGUMENT;
  return Guarded([&] {
    // The parsed keys reach the caller only on success; on failure the unique_ptr frees them and
    // *keys stays as it was.
    std::unique_ptr<sfxentry_keys> parsed(new sfxentry_keys);
    const int result = sfxentry::ParseRecordKey(std::string(text, length), parsed->key0);
    if (result == SFXENTRY_OK) *keys = parsed.release();
    return result;
  });
}

void sfxentry_keys_free(sfxentry_keys* keys) { delete keys; }

int sfxentry_open_file(const wchar_t* path, sfxentry_entry** entry) {
  if (!path || !entry) return SFXENTRY_E_ARGUMENT;
  return Guarded([&] {
    CUFile file;
    if (!file.OpenRead(path)) return SFXENTRY_E_OPEN;
    const uint32_t size = file.GetSize();
    // The size is refused above the 32-bit signed limit before any buffer is made.
    if (size > kMaxEntrySize) return SFXENTRY_E_TOO_LARGE;
    std::unique_ptr<sfxentry_entry> opened(new sfxentry_entry);
    opened->bytes.resize(size);
    uint32_t count = 0;
    // A zero-length file is an empty entry with nothing read. A short read counts as a read
    // failure, and the half-filled entry is freed.
    if (size != 0 && (!file.Read(opened->bytes.data(), size, &count) || count != size)) {
      return SFXENTRY_E_READ;
    }
    *entry = opened.release();
    return SFXENTRY_OK;
  });
}

int sfxentry_open_memory(const void* bytes, size_t length, sfxentry_entry** entry) {
  // A null buffer is accepted only with length 0, giving an empty entry.
  if ((!bytes && length != 0) || !entry) return SFXENTRY_E_ARGUMENT;
  if (length > kMaxEntrySize) return SFXENTRY_E_TOO_LARGE;
  return Guarded([&] {
    const uint8_t* first = static_cast<const uint8_t*>(bytes);
    std::unique_ptr<sfxentry_entry> opened(new sfxentry_entry);
    opened->bytes.assign(first, first + length);
    *entry = opened.release();
    return SFXENTRY_OK;
  });
}

void sfxentry_close(sfxentry_entry* entry) { delete entry; }

int sfxentry_verify(const sfxentry_entry* entry, const sfxentry_keys* keys) {
  if (!entry || !keys) return SFXENTRY_E_ARGUMENT;
  return Guarded([&] {
    // signedLength only receives the check's output; verifying decodes nothing.
    uint32_t signedLength = 0;
    return sfxentry::CheckRecordSignature(entry->bytes.data(), EntryLength(*entry), keys->key0,
                                          signedLength);
  });
}

int sfxentry_decode_to_memory(const sfxentry_entry* entry, const sfxentry_keys* keys, void** data,
                              size_t* length) {
  // keys may be null: the entry is then decoded without a signature check.
  if (!entry || !data || !length) return SFXENTRY_E_ARGUMENT;
  return Guarded([&] {
    std::unique_ptr<uint8_t[]> decoded;
    uint32_t decodedLength = 0;
    const int result = Decode(entry, keys, decoded, decodedLength);
    if (result != SFXENTRY_OK) return result;
    // Handed over as it is (no copy of a large entry); sfxentry_free gives it back with delete[].
    *data = decoded.release();
    *length = decodedLength;
    return SFXENTRY_OK;
  });
}

void sfxentry_free(void* data) { delete[] static_cast<uint8_t*>(data); }

int sfxentry_decode_to_file(const sfxentry_entry* entry, const sfxentry_keys* keys,
                            const wchar_t* target) {
  // An empty target is refused like a null one.
  if (!entry || !target || *target == 0) return SFXENTRY_E_ARGUMENT;
  return Guarded([&] {
    std::unique_ptr<uint8_t[]> decoded;
    uint32_t decodedLength = 0;
    const int result = Decode(entry, keys, decoded, decodedLength);
    if (result != SFXENTRY_OK) return result;
    // The decoded bytes go to WriteFileReplacing, and its code is the answer.
    return sfxentry::WriteFileReplacing(target, decoded.get(), decodedLength);
  });
}

}  // extern "C"
