/* sfxentry: decodes the packed entries the bootstrapper writes into a setup program's workspace.
 *
 * An entry file as the bootstrapper writes it is one package record (a 24-byte header and a zlib
 * or LZMA payload) followed by its 48-byte binary signature block (key 0) over the record. The
 * bootstrapper has authenticated the whole installer before writing it; a setup program that
 * wants to check an entry again gives a key set (the public key file `sfxpack keygen` writes).
 *
 * A plain C interface: no C++ type crosses it and no exception leaves it. Link the static
 * library (mingw, native) or, on Windows, sfxentry.dll through its import library; define
 * SFXENTRY_DLL before including this header when using the DLL. Paths are wchar_t strings:
 * UTF-16 on Windows (native builds convert them to UTF-8).
 *
 * Every function that returns int returns one of the SFXENTRY_ codes below; out-parameters are
 * untouched unless the result is SFXENTRY_OK. sfxentry_result_text names each code. */
#ifndef SFXENTRY_SFXENTRY_H_
#define SFXENTRY_SFXENTRY_H_

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(SFXENTRY_BUILDING_DLL)
#define SFXENTRY_API __declspec(dllexport)
#elif defined(_WIN32) && defined(SFXENTRY_DLL)
#define SFXENTRY_API __declspec(dllimport)
#else
#define SFXENTRY_API
#endif

#define SFXENTRY_OK 0
#define SFXENTRY_E_ARGUMENT 1       /* a required pointer is null, or a length is out of range */
#define SFXENTRY_E_OPEN 2           /* the entry file cannot be opened */
#define SFXENTRY_E_READ 3           /* the entry file cannot be read completely */
#define SFXENTRY_E_TOO_LARGE 4      /* the entry is 2 GiB or larger */
#define SFXENTRY_E_NOT_A_RECORD 5   /* no record header: unknown codec magic or too short */
#define SFXENTRY_E_TRUNCATED 6      /* the payload runs past the end of the entry */
#define SFXENTRY_E_CORRUPT 7        /* the payload does not decode to the size its header gives */
#define SFXENTRY_E_KEY_FILE 8       /* the key text is malformed or holds no key 0 */
#define SFXENTRY_E_NO_SIGNATURE 9   /* checking was asked for, but no signature block ends it */
#define SFXENTRY_E_SIGNATURE 10     /* the signature block does not verify with key 0 */
#define SFXENTRY_E_MEMORY 11        /* memory ran short */
#define SFXENTRY_E_WRITE 12         /* the output file cannot be created, written or renamed */
#define SFXENTRY_E_INTERNAL 13      /* an unexpected failure inside the library */

/* A key set parsed from a public key file's text. */
typedef struct sfxentry_keys sfxentry_keys;
/* An entry's packed bytes, held in memory by the library. */
typedef struct sfxentry_entry sfxentry_entry;

/* Parses a key file's text (JSON: {"keys": [{"index": 0, "p": hex, "q": hex, "g": hex,
 * "y": hex}, ...]}, private values allowed and ignored). Key 0, the one that signs entries,
 * must be present. On success *keys receives a set the caller frees with sfxentry_keys_free. */
SFXENTRY_API int sfxentry_keys_parse(const char* text, size_t length, sfxentry_keys** keys);
SFXENTRY_API void sfxentry_keys_free(sfxentry_keys* keys); /* null is ignored */

/* Reads a packed entry file whole (SFXENTRY_E_OPEN, _READ, _TOO_LARGE, _MEMORY) or copies a
 * memory block; the block may be freed as soon as the call returns. Nothing is decoded or
 * checked yet. The caller closes the entry with sfxentry_close. */
SFXENTRY_API int sfxentry_open_file(const wchar_t* path, sfxentry_entry** entry);
SFXENTRY_API int sfxentry_open_memory(const void* bytes, size_t length, sfxentry_entry** entry);
SFXENTRY_API void sfxentry_close(sfxentry_entry* entry); /* null is ignored */

/* Checks the entry's signature block with key 0 of `keys`: SFXENTRY_OK, _NO_SIGNATURE or
 * _SIGNATURE. */
SFXENTRY_API int sfxentry_verify(const sfxentry_entry* entry, const sfxentry_keys* keys);

/* Decodes the entry. With `keys` the signature is checked first (as sfxentry_verify) and only the
 * signed bytes are decoded; with null keys the record is decoded and whatever follows it is
 * ignored. *data receives a buffer of *length bytes that the caller frees with sfxentry_free (a
 * zero-length entry gives a valid, empty buffer). */
SFXENTRY_API int sfxentry_decode_to_memory(const sfxentry_entry* entry, const sfxentry_keys* keys,
                                           void** data, size_t* length);
SFXENTRY_API void sfxentry_free(void* data); /* null is ignored */

/* Decodes the entry into the file `target`: the contents are written to a temporary file in the
 * target's folder and renamed over `target` once complete (an existing file is replaced). On
 * any failure the temporary file is removed and `target` is left as it was. The folder is held
 * while this runs and must not itself be a link or junction; the temporary file is created as a
 * new file, never through a link or over something already there (another name is used), and
 * a link at `target` is replaced, never written through. */
SFXENTRY_API int sfxentry_decode_to_file(const sfxentry_entry* entry, const sfxentry_keys* keys,
                                         const wchar_t* target);

/* A static English sentence for a result code ("unknown result code" for any other value). */
SFXENTRY_API const char* sfxentry_result_text(int result);

#ifdef __cplusplus
}
#endif

#endif /* SFXENTRY_SFXENTRY_H_ */
