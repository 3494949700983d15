// The steps behind the C interface, in C++: each returns an SFXENTRY_ code (sfxentry.h) and
// throws nothing the C layer does not catch. The entry's bytes, the key and the decoded buffer
// belong to the caller.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "auth/signing.h"
#include "io/folder.h"

namespace sfxentry {

// Key 0 of a public key file's text (ParseKeyFile's format). SFXENTRY_E_KEY_FILE when the text
// is malformed or key 0 is missing; the reason is not kept (it may quote the file).
int ParseRecordKey(const std::string& text, DsaKeyPair& key0);

// The binary signature block that ends the entry, checked with `key0` over the bytes before it.
// On SFXENTRY_OK `signedLength` is the length of those bytes (the record and anything signed
// with it). SFXENTRY_E_NO_SIGNATURE when the entry is too short for a block or the block's magic
// is missing; SFXENTRY_E_SIGNATURE when it does not verify; SFXENTRY_E_MEMORY.
int CheckRecordSignature(const uint8_t* entry, uint32_t length, const DsaKeyPair& key0,
                         uint32_t& signedLength);

// Decodes the record at the start of `bytes` with the project's record reader. Refuses what the
// reader would accept with fewer bytes than the header's unpacked size (SFXENTRY_E_CORRUPT), and
// tells a payload past the end (SFXENTRY_E_TRUNCATED) from memory running short. A header that
// names more than `maxOutLength` bytes is refused before anything is allocated
// (SFXENTRY_E_TOO_LARGE).
int DecodeRecord(const uint8_t* bytes, uint32_t length, std::unique_ptr<uint8_t[]>& out,
                 uint32_t& outLength, uint32_t maxOutLength = 0xFFFFFFFF);

// Writes `data` as the file `name` (a bare name) of the held `folder`, replacing a file there:
// through a new temporary file beside it, created exclusively (a name already taken, by a link
// too, is left alone and another is tried) and renamed over `name` inside the folder once
// complete (io/folder.h). The temporary file is removed on any failure. SFXENTRY_OK or
// SFXENTRY_E_WRITE; `error` receives the system's code.
int WriteIntoFolder(CFolder& folder, const std::wstring& name, const uint8_t* data,
                    uint32_t length, uint32_t& error);

// The same for a path: its folder is held first (a folder that is itself a link or reparse
// point is refused), so nothing is written through a name that could be swapped meanwhile.
int WriteFileReplacing(const std::wstring& target, const uint8_t* data, uint32_t length);

}  // namespace sfxentry
