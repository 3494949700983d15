#include "driver/ui_library.h"

#include "driver/scoped_handle.h"

bool WriteUiLibrary(HINSTANCE module, const std::wstring& target) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1002), L"FILE");
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  if (bytes == nullptr) return false;
  ScopedHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes, size, &written, nullptr) || written != size) return false;
  SetEndOfFile(file.get());
  return true;
}
