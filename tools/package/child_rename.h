// Renaming a file inside a held folder (io/folder.h), one implementation file per platform:
// the tree's files are written under a temporary name and take their own name only once their
// bytes have matched.
#pragma once
#include <cstdint>
#include <string>

#include "io/folder.h"

// Gives the file `from` of `folder` the name `to` in the same folder, replacing a file there.
// Both are single components, resolved relative to the held folder and never through a link
// (a link under `to` is replaced as itself). 0, or the Win32 code.
uint32_t RenameChildFile(CFolder& folder, const std::wstring& from, const std::wstring& to);
