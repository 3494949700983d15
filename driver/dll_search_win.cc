#include "driver/dll_search.h"

#include <windows.h>

void RestrictDllSearchToSystemFolder() {
  using SetDefaultFunction = BOOL(WINAPI*)(DWORD);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return;
  auto setDefault = reinterpret_cast<SetDefaultFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
