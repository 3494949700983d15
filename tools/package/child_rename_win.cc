#include <windows.h>

#include "io/relative_open_win.h"
#include "tools/package/child_rename.h"

uint32_t RenameChildFile(CFolder& folder, const std::wstring& from, const std::wstring& to) {
  if (!folder.IsHeld()) return kErrInvalidHandle;
  if (!IsFolderComponent(from) || !IsFolderComponent(to)) return kErrInvalidName;
  const HANDLE held = reinterpret_cast<HANDLE>(folder.NativeHandle());
  DWORD error = 0;
  // The file itself (never a link's target), opened without sharing so that nothing changes it
  // between the open and the rename.
  const HANDLE file = OpenRelative(held, from, DELETE | SYNCHRONIZE, 0, FILE_OPEN,
                                   FILE_NON_DIRECTORY_FILE, &error);
  if (file == INVALID_HANDLE_VALUE) return error;
  error = RenameRelative(file, held, to, true);
  CloseHandle(file);
  return error;
}
