#include "sfxentry/sfxentry.h"

extern "C" const char* sfxentry_result_text(int result) {
  switch (result) {
    case SFXENTRY_OK: return "success";
    case SFXENTRY_E_ARGUMENT: return "a required argument is missing or out of range";
    case SFXENTRY_E_OPEN: return "the entry file cannot be opened";
    case SFXENTRY_E_READ: return "the entry file cannot be read completely";
    case SFXENTRY_E_TOO_LARGE: return "the entry is too large (2 GiB; a layout 256 MiB)";
    case SFXENTRY_E_NOT_A_RECORD: return "the entry is not a package record";
    case SFXENTRY_E_TRUNCATED: return "the entry's record is truncated";
    case SFXENTRY_E_CORRUPT: return "the entry's record is corrupt and does not decode";
    case SFXENTRY_E_KEY_FILE: return "the key file is malformed or holds no key 0";
    case SFXENTRY_E_NO_SIGNATURE: return "the entry has no signature block";
    case SFXENTRY_E_SIGNATURE: return "the entry's signature does not verify with the given keys";
    case SFXENTRY_E_MEMORY: return "not enough memory";
    case SFXENTRY_E_WRITE: return "the output file cannot be written";
    case SFXENTRY_E_INTERNAL: return "an unexpected failure inside sfxentry";
    case SFXENTRY_E_LAYOUT: return "the layout entry is not a valid layout";
    case SFXENTRY_E_CANCELED: return "the install was stopped by its progress callback";
    default: return "unknown result code";
  }
}
