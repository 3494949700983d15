/* The example's setup program. The bootstrapper runs it as
 *   setup.ovr /sfx /sfxstorage "WORKSPACE" ...
 * with the packed entry hello.txt in WORKSPACE; it decodes the entry with sfxentry and exits 0
 * when the text is what the product packed, 1 when it is not, or sfxentry's result code. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <sfxentry/sfxentry.h>

static const char kExpected[] = "hello from the installer";

int wmain(int argc, wchar_t** argv) {
  const wchar_t* storage = NULL;
  wchar_t path[1024];
  sfxentry_entry* entry = NULL;
  void* data = NULL;
  size_t length = 0;
  int result;
  int i;
  for (i = 1; i + 1 < argc; ++i) {
    if (wcscmp(argv[i], L"/sfxstorage") == 0) storage = argv[i + 1];
  }
  if (!storage) return SFXENTRY_E_ARGUMENT;
  if (swprintf(path, sizeof path / sizeof path[0], L"%ls\\hello.txt", storage) < 0) {
    return SFXENTRY_E_ARGUMENT;
  }
  result = sfxentry_open_file(path, &entry);
  if (result == SFXENTRY_OK) result = sfxentry_decode_to_memory(entry, NULL, &data, &length);
  if (result == SFXENTRY_OK) {
    result = length >= sizeof kExpected - 1 && memcmp(data, kExpected, sizeof kExpected - 1) == 0
                 ? 0
                 : 1;
  }
  printf("hello_setup: %s\n", result == 0 ? "hello.txt decoded" : sfxentry_result_text(result));
  sfxentry_free(data);
  sfxentry_close(entry);
  return result;
}
