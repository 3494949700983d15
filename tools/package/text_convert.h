// Text conversions at the tool's borders: UTF-8 (POSIX arguments, console output, JSON) to and
// from UTF-16/32 wide text (the core's paths), and the package's 8-bit texts (ISO 8859-1, which
// the bootstrapper widens byte by byte).
#pragma once
#include <string>

#include "base/utf8.h"

// False when a character lies above U+00FF or is U+0000: the package cannot carry it.
bool WideToLatin1(const std::wstring& text, std::string& latin1);
std::string Latin1ToUtf8(const std::string& latin1);
