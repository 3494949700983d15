/*
 * Turns package result codes into text: a named code gets its number and meaning, an unnamed code
 * below 0x10000 gets the system's message, and anything else gets bare hex.
 */
#include "tools/package/result_text.h"

#include <cstdio>

#include "base/result_codes.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

std::string Hex32(uint32_t value) {
  char text[16];
  // The output is always ten characters, "0x" and eight digits, so it fits the 16-byte buffer with
  // its terminator.
  std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(value));
  return text;
}

std::string DescribeResult(uint32_t result) {
  const char* meaning = nullptr;
  switch (result) {
    case kOk: meaning = "success"; break;
    case kErrReadFault: meaning = "an input could not be read to its end"; break;
    case kErrCannotMake: meaning = "cannot create the file"; break;
    case kErrInvalidParameter: meaning = "the directory's MODE is missing or wrong"; break;
    case kErrInvalidName: meaning = "an entry name is not a bare file name"; break;
    case kErrInvalidFile: meaning = "not a valid package"; break;
    case kResultNotAuthentic: meaning = "not authentic"; break;
    case kResultBadRecord: meaning = "a record cannot be decoded, or the file is shorter than its signed range"; break;
    case 0xFFFFFFFFu: meaning = "the directory's CMDP chunk is malformed"; break;
    default: break;
  }
  // An unnamed small code is taken as a system error and described only by SystemErrorText, which
  // adds its own number.
  if (meaning == nullptr && result < 0x10000) return WideToUtf8(SystemErrorText(result));
  // For example, 0 gives "0 (success)"; a named code at or above 0x10000 appears in hex with its
  // meaning, and an unnamed one appears as bare hex.
  const std::string number = result < 0x10000 ? std::to_string(result) : Hex32(result);
  return meaning ? number + " (" + meaning + ")" : number;
}

const wchar_t* ToolErrorText(uint32_t code) {
  return code == kErrReparsePoint ? L"A link (symbolic link or junction) is in the way" : nullptr;
}
