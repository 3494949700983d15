/* A publisher's own setup program in C, packed with --setup beside sfxentry.dll as a top-level
 * file: it starts only if the Windows loader finds the DLL plain in the workspace. It installs
 * the package's tree with sfxentry's tree calls. Its command line is the bootstrapper's default
 * template and the user's arguments:
 *   /sfx /sfxstorage WORKSPACE ... /target DIR [/keys KEYFILE] ...
 * With /keys the layout is checked with the key file's key 0 first. Exit code: the library's
 * result, or one of the client's own below. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "sfxentry/sfxentry.h"

#define CLIENT_E_USAGE 101          /* no /sfxstorage or /target */
#define CLIENT_E_DLL_NOT_PLAIN 102  /* the tree does not list sfxentry.dll as one stored file */
#define CLIENT_E_PROGRESS 103       /* progress never reported, or did not end at the total */

struct progress_seen {
  unsigned long long done;
  unsigned long long total;
  unsigned calls;
};

static int on_progress(void* context, unsigned long long done, unsigned long long total) {
  struct progress_seen* seen = (struct progress_seen*)context;
  seen->done = done;
  seen->total = total;
  ++seen->calls;
  return 0;
}

static const wchar_t* value_of(int argc, wchar_t** argv, const wchar_t* name) {
  int i;
  for (i = 1; i + 1 < argc; ++i) {
    if (_wcsicmp(argv[i], name) == 0) return argv[i + 1];
  }
  return NULL;
}

static sfxentry_keys* read_keys(const wchar_t* path, int* result) {
  sfxentry_keys* keys = NULL;
  FILE* file = _wfopen(path, L"rb");
  static char text[1 << 16];
  size_t length;
  if (!file) {
    *result = SFXENTRY_E_KEY_FILE;
    return NULL;
  }
  length = fread(text, 1, sizeof text, file);
  fclose(file);
  *result = sfxentry_keys_parse(text, length, &keys);
  return keys;
}

/* SFXENTRY_OK when the tree lists sfxentry.dll at its top as one stored workspace file. */
static int dll_is_plain(const sfxentry_tree* tree) {
  size_t i;
  sfxentry_tree_file file;
  for (i = 0; i < sfxentry_tree_file_count(tree); ++i) {
    if (sfxentry_tree_file_at(tree, i, &file) != SFXENTRY_OK) return CLIENT_E_DLL_NOT_PLAIN;
    if (strcmp(file.path, "sfxentry.dll") != 0) continue;
    return file.storage == SFXENTRY_STORAGE_STORED && file.workspace_name &&
                   wcscmp(file.workspace_name, L"sfxentry.dll") == 0
               ? SFXENTRY_OK
               : CLIENT_E_DLL_NOT_PLAIN;
  }
  return CLIENT_E_DLL_NOT_PLAIN;
}

int wmain(int argc, wchar_t** argv) {
  const wchar_t* workspace = value_of(argc, argv, L"/sfxstorage");
  const wchar_t* target = value_of(argc, argv, L"/target");
  const wchar_t* key_file = value_of(argc, argv, L"/keys");
  sfxentry_keys* keys = NULL;
  sfxentry_tree* tree = NULL;
  struct progress_seen seen = {0, 0, 0};
  const char* failed_at = "";
  unsigned system_error = 0;
  int result = SFXENTRY_OK;
  if (!workspace || !target) return CLIENT_E_USAGE;
  if (key_file) keys = read_keys(key_file, &result);
  if (result == SFXENTRY_OK) result = sfxentry_tree_open(workspace, keys, &tree);
  if (result == SFXENTRY_OK) result = dll_is_plain(tree);
  if (result == SFXENTRY_OK) {
    result = sfxentry_tree_install(tree, target, on_progress, &seen);
    if (result != SFXENTRY_OK) sfxentry_tree_last_failure(tree, &failed_at, &system_error);
  }
  if (result == SFXENTRY_OK && (seen.calls == 0 || seen.done != seen.total)) {
    result = CLIENT_E_PROGRESS;
  }
  printf("%d (%s) at '%s', system error %u; progress %llu of %llu in %u calls\n", result,
         sfxentry_result_text(result), failed_at, system_error, seen.done, seen.total,
         seen.calls);
  sfxentry_tree_close(tree);
  sfxentry_keys_free(keys);
  return result;
}
