/* sfxentry: decodes the packed entries the bootstrapper writes into a setup program's workspace,
 * and installs a package's tree of files from it (sfxentry_tree_ below).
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
#define SFXENTRY_E_TOO_LARGE 4      /* the entry is 2 GiB or larger (a layout: 256 MiB) */
#define SFXENTRY_E_NOT_A_RECORD 5   /* no record header: unknown codec magic or too short */
#define SFXENTRY_E_TRUNCATED 6      /* the payload runs past the end of the entry */
#define SFXENTRY_E_CORRUPT 7        /* the payload does not decode to the size its header gives */
#define SFXENTRY_E_KEY_FILE 8       /* the key text is malformed or holds no key 0 */
#define SFXENTRY_E_NO_SIGNATURE 9   /* checking was asked for, but no signature block ends it */
#define SFXENTRY_E_SIGNATURE 10     /* the signature block does not verify with key 0 */
#define SFXENTRY_E_MEMORY 11        /* memory ran short */
#define SFXENTRY_E_WRITE 12         /* the output file cannot be created, written or renamed */
#define SFXENTRY_E_INTERNAL 13      /* an unexpected failure inside the library */
#define SFXENTRY_E_LAYOUT 14        /* the layout entry decodes but is not a valid layout */
#define SFXENTRY_E_CANCELED 15      /* the progress callback asked to stop */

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

/* Trees. A package built from folders carries a layout entry, `~sfx.layout` in the workspace
 * (a package record and its key-0 block like any entry), listing every file of the tree: its
 * path, size, time, SHA-256 and where its bytes lie among the other entries of the workspace
 * (packed records, or stored: the file's plain bytes, copied by the bootstrapper as they are).
 * sfxentry_tree_open reads and checks the layout; sfxentry_tree_install writes the tree. */
typedef struct sfxentry_tree sfxentry_tree;

/* How a file's bytes lie in the workspace. */
#define SFXENTRY_STORAGE_EMPTY 0  /* an empty file: no bytes anywhere */
#define SFXENTRY_STORAGE_PACKED 1 /* in package records (alone, in a solid block, or in parts) */
#define SFXENTRY_STORAGE_STORED 2 /* stored as plain bytes in workspace files */
#define SFXENTRY_STORAGE_MIXED 3  /* in parts, some packed and some stored */

/* One file of a tree. The strings belong to the tree and stay valid until sfxentry_tree_close. */
typedef struct sfxentry_tree_file {
  const char* path;              /* relative, UTF-8, '/' between folders */
  const wchar_t* wide_path;      /* the same path as wide text ('/' too: Windows takes either) */
  unsigned long long size;       /* bytes */
  long long time;                /* last write, seconds since 1970-01-01 00:00 UTC */
  unsigned char sha256[32];      /* of the file's bytes */
  int storage;                   /* SFXENTRY_STORAGE_ */
  /* Non-null when the file's bytes are exactly one workspace file, stored, under this name:
   * the file is usable from the workspace as it is (a DLL the setup program loads). */
  const wchar_t* workspace_name;
} sfxentry_tree_file;

/* Reads the layout entry of the workspace folder `workspace` (sfxentry_tree_open) or the layout
 * entry file `layout_file`, whose folder then holds the other entries (sfxentry_tree_open_layout).
 * With `keys`, its key-0 block is checked first, as sfxentry_verify does, and only then is the
 * layout decoded; with null keys it is decoded unchecked (the bootstrapper authenticated the
 * whole package before writing it). The folder is held open until sfxentry_tree_close (and may
 * not itself be a link or junction: SFXENTRY_E_OPEN). Results: those of sfxentry_open_file and
 * sfxentry_decode_to_memory, SFXENTRY_E_TOO_LARGE for a layout above 256 MiB, and
 * SFXENTRY_E_LAYOUT. On success *tree receives a tree the caller closes with
 * sfxentry_tree_close. */
SFXENTRY_API int sfxentry_tree_open(const wchar_t* workspace, const sfxentry_keys* keys,
                                    sfxentry_tree** tree);
SFXENTRY_API int sfxentry_tree_open_layout(const wchar_t* layout_file, const sfxentry_keys* keys,
                                           sfxentry_tree** tree);
SFXENTRY_API void sfxentry_tree_close(sfxentry_tree* tree); /* null is ignored */

/* The tree's files (in the layout's order) and its folders that must exist even when empty
 * (sfxentry_tree_install makes them). Counts of a null tree are 0; an index out of range, or a
 * null pointer, is SFXENTRY_E_ARGUMENT. */
SFXENTRY_API size_t sfxentry_tree_file_count(const sfxentry_tree* tree);
SFXENTRY_API int sfxentry_tree_file_at(const sfxentry_tree* tree, size_t index,
                                       sfxentry_tree_file* file);
SFXENTRY_API size_t sfxentry_tree_folder_count(const sfxentry_tree* tree);
SFXENTRY_API int sfxentry_tree_folder_at(const sfxentry_tree* tree, size_t index,
                                         const char** path, const wchar_t** wide_path);

/* Progress while installing: the bytes written so far and the total of the files being
 * installed. Return 0 to go on; anything else stops the install (SFXENTRY_E_CANCELED). */
typedef int (*sfxentry_progress)(void* context, unsigned long long done,
                                 unsigned long long total);

/* Installs every file and folder of the tree under the folder `target` (a full path), or only
 * file `index` at its path under it. `target` and the folders above it are held from the
 * volume's root down while this runs, and none may be a link or junction; every folder of the
 * tree is created (or taken) and held relative to its parent, never through a link; each file
 * is written to a temporary name beside its final one and renamed into place, its time set, only
 * once its size and SHA-256 match the layout, so a damaged file never appears (an existing file
 * is replaced). Streaming: no file is held in memory whole, whatever its size.
 *
 * The record entries are not signature-checked one by one: the layout is (given keys when the
 * tree was opened), and its SHA-256 authenticates each file's bytes.
 *
 * SFXENTRY_OK; _ARGUMENT (also for a target that is not a full path, or holds ".."); _OPEN for
 * an entry missing from the workspace; _CORRUPT for an entry that does not decode or a file whose
 * bytes do not match; _MEMORY; _CANCELED; _WRITE when a folder or file cannot be made or
 * written (a link on the way, a full disk: sfxentry_tree_last_failure says which and why). Files
 * installed before a failure stay. `progress` may be null. */
SFXENTRY_API int sfxentry_tree_install(sfxentry_tree* tree, const wchar_t* target,
                                       sfxentry_progress progress, void* context);
SFXENTRY_API int sfxentry_tree_install_file(sfxentry_tree* tree, size_t index,
                                            const wchar_t* target, sfxentry_progress progress,
                                            void* context);

/* After an install that failed: the path (UTF-8, inside the tree; or an entry's name) it stopped
 * at, "" when none, and the system's error code behind it (0 when none). Valid until the next
 * call on the tree. SFXENTRY_E_ARGUMENT for a null pointer. */
SFXENTRY_API int sfxentry_tree_last_failure(const sfxentry_tree* tree, const char** path,
                                            unsigned* system_error);

/* A static English sentence for a result code ("unknown result code" for any other value). */
SFXENTRY_API const char* sfxentry_result_text(int result);

#ifdef __cplusplus
}
#endif

#endif /* SFXENTRY_SFXENTRY_H_ */
