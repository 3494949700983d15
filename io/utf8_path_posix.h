// Native builds only: wide paths (UTF-16 code units or whole code points in a 32-bit wchar_t)
// become the UTF-8 byte strings the POSIX calls take.
#pragma once
#include <string>

// False for an unpaired surrogate or a value beyond U+10FFFF.
bool WidePathToUtf8(const wchar_t* path, std::string& utf8);
