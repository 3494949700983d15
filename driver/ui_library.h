// The optional user-interface library the executable carries as resource "FILE" 1002.
#pragma once
#include <windows.h>

#include <string>

// Writes the resource's bytes to `target` (created anew, no sharing). Silent: an executable
// without the resource, or a failed write, leaves it at that. True when the file was written.
bool WriteUiLibrary(HINSTANCE module, const std::wstring& target);
