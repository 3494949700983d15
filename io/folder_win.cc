#include <windows.h>
#include <winternl.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include "io/folder.h"
#include "io/relative_open_win.h"

namespace {

HANDLE AsHandle(intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// Only read-type access, so that others who open the folder need no more than read sharing;
// without delete sharing, so that while held nobody can rename or delete it.
constexpr DWORD kHeldFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kHeldFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Hands a system handle to a CUFile as a runtime descriptor; the handle is closed on failure.
bool AdoptHandle(HANDLE handle, CUFile& file) {
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return false;
  }
  if (!file.Adopt(descriptor)) {
    _close(descriptor);
    return false;
  }
  return true;
}

// A held folder must be a real folder: a reparse point (junction, link) could lead anywhere.
// Wine shows a host symbolic link only in the attributes read by path, so both are checked.
uint32_t CheckHeldFolder(HANDLE handle, const wchar_t* path) {
  const DWORD attributes = HandleAttributes(handle);
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return kErrNotAFolder;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kErrReparsePoint;
  if (path != nullptr) {
    const DWORD byPath = GetFileAttributesW(path);
    if (byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return kErrReparsePoint;
    }
  }
  return kOk;
}

}  // namespace

CFolder::~CFolder() { Release(); }


void CFolder::Release() {
  if (IsHeld()) {
    const DWORD lastError = GetLastError();
    CloseHandle(AsHandle(native_));
    SetLastError(lastError);
  }
  native_ = -1;
}

bool CFolder::Hold(const wchar_t* path) { return HoldChecked(path, path); }

bool CFolder::HoldVolumeRoot(const wchar_t* root) { return HoldChecked(root, nullptr); }

// Opens `path` as the held folder; `checkedByPath`, when given, is also looked at by path.
bool CFolder::HoldChecked(const wchar_t* path, const wchar_t* checkedByPath) {
  Release();
  HANDLE handle =
      CreateFileW(path, kHeldFolderAccess, kHeldFolderSharing, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(GetLastError());
  const uint32_t check = CheckHeldFolder(handle, checkedByPath);
  if (check != kOk) {
    CloseHandle(handle);
    return Fail(check);
  }
  native_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

bool CFolder::CreateChildFile(const std::wstring& name, CUFile& file) {
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!IsFolderComponent(name)) return Fail(kErrInvalidName);
  const ACCESS_MASK access = GENERIC_READ | GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  DWORD error = 0;
  HANDLE handle = OpenRelative(AsHandle(native_), name, access, FILE_SHARE_READ, FILE_CREATE,
                               FILE_NON_DIRECTORY_FILE, &error);
  if (handle == INVALID_HANDLE_VALUE && error == ERROR_ALREADY_EXISTS) {
    // An existing file is reused only when it is a plain file with no other name.
    handle = OpenRelative(AsHandle(native_), name, access, FILE_SHARE_READ, FILE_OPEN,
                          FILE_NON_DIRECTORY_FILE, &error);
    if (handle != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info = {};
      FILE_END_OF_FILE_INFO end = {};
      if (!GetFileInformationByHandle(handle, &info) ||
          (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks != 1 ||
          GetFileType(handle) != FILE_TYPE_DISK ||
          !SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
        CloseHandle(handle);
        return Fail(kErrAlreadyExists);
      }
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return Fail(error);
  if (!AdoptHandle(handle, file)) return Fail(kErrInvalidHandle);
  return true;
}

bool CFolder::CreateNewChildFile(const std::wstring& name, CUFile& file, bool ownerOnly) {
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!IsFolderComponent(name)) return Fail(kErrInvalidName);
  // Protected DACL with one entry: full access for the file's owner, nobody else.
  PSECURITY_DESCRIPTOR security = nullptr;
  if (ownerOnly && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                       L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &security, nullptr)) {
    return Fail(GetLastError());
  }
  DWORD error = 0;
  HANDLE handle = OpenRelative(AsHandle(native_), name, GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                               FILE_CREATE, FILE_NON_DIRECTORY_FILE, &error, security);
  if (security) LocalFree(security);
  if (handle == INVALID_HANDLE_VALUE) return Fail(error);
  if (!AdoptHandle(handle, file)) return Fail(kErrInvalidHandle);
  return true;
}

bool CFolder::HasChild(const std::wstring& name) const {
  if (!IsHeld() || !IsFolderComponent(name)) return false;
  DWORD error = 0;
  const HANDLE handle =
      OpenRelative(AsHandle(native_), name, FILE_READ_ATTRIBUTES,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, &error);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return true;
  }
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool CFolder::OpenChildFile(const std::wstring& name, CUFile& file) {
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!IsFolderComponent(name)) return Fail(kErrInvalidName);
  DWORD error = 0;
  HANDLE handle = OpenRelative(AsHandle(native_), name, GENERIC_READ, FILE_SHARE_READ, FILE_OPEN,
                               FILE_NON_DIRECTORY_FILE, &error);
  if (handle == INVALID_HANDLE_VALUE) return Fail(error);
  const DWORD attributes = HandleAttributes(handle);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(handle);
    return Fail(kErrReparsePoint);
  }
  if (!AdoptHandle(handle, file)) return Fail(kErrInvalidHandle);
  return true;
}

bool CFolder::CreateChildFolder(const std::wstring& name, CFolder& child) {
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!IsFolderComponent(name)) return Fail(kErrInvalidName);
  DWORD error = 0;
  HANDLE handle =
      OpenRelative(AsHandle(native_), name, kHeldFolderAccess, kHeldFolderSharing,
                   FILE_OPEN_IF, FILE_DIRECTORY_FILE, &error);
  if (handle == INVALID_HANDLE_VALUE) return Fail(error);
  uint32_t check = CheckHeldFolder(handle, nullptr);
  // As strict as Hold: Wine shows a host symbolic link as a reparse point only by path.
  const DWORD byName = AttributesByPath(AsHandle(native_), name);
  if (check == kOk && byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT)) {
    check = kErrReparsePoint;
  }
  if (check != kOk) {
    CloseHandle(handle);
    return Fail(check);
  }
  child.Release();
  child.native_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

bool CFolder::DeleteChildFile(const std::wstring& name) {
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!IsFolderComponent(name)) return Fail(kErrInvalidName);
  DWORD error = 0;
  HANDLE handle = OpenRelative(AsHandle(native_), name, DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                               FILE_NON_DIRECTORY_FILE, &error);
  if (handle == INVALID_HANDLE_VALUE) return Fail(error);
  FILE_DISPOSITION_INFO disposition = {TRUE};
  const bool deleted =
      SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  const DWORD deleteError = GetLastError();
  CloseHandle(handle);
  return deleted ? true : Fail(deleteError);
}

bool CFolder::RenameChildFile(const std::wstring& from, const std::wstring& to) {
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!IsFolderComponent(from) || !IsFolderComponent(to)) return Fail(kErrInvalidName);
  DWORD error = 0;
  // The file itself (never a link's target), opened without sharing so that nothing changes it
  // between the open and the rename.
  const HANDLE file = OpenRelative(AsHandle(native_), from, DELETE | SYNCHRONIZE, 0, FILE_OPEN,
                                   FILE_NON_DIRECTORY_FILE, &error);
  if (file == INVALID_HANDLE_VALUE) return Fail(error);
  error = RenameRelative(file, AsHandle(native_), to, true);
  CloseHandle(file);
  return error == ERROR_SUCCESS ? true : Fail(error);
}

bool CFolder::WriteChildFileReplacing(const std::wstring& name, const std::wstring& temporaryName,
                                      const uint8_t* data, uint32_t length) {
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!IsFolderComponent(name) || !IsFolderComponent(temporaryName)) return Fail(kErrInvalidName);
  DWORD error = 0;
  HANDLE handle = OpenRelative(AsHandle(native_), temporaryName, GENERIC_WRITE | DELETE, 0,
                               FILE_CREATE, FILE_NON_DIRECTORY_FILE, &error);
  if (handle == INVALID_HANDLE_VALUE) return Fail(error);
  uint32_t done = 0;
  while (error == ERROR_SUCCESS && done < length) {
    const DWORD chunk = length - done < (4u << 20) ? length - done : (4u << 20);
    DWORD written = 0;
    if (!WriteFile(handle, data + done, chunk, &written, nullptr)) {
      error = GetLastError();
    } else if (written != chunk) {
      error = kErrDiskFull;  // a short write that reports no error: the volume is full
    }
    done += written;
  }
  // On disk before the final name shows it.
  if (error == ERROR_SUCCESS && !FlushFileBuffers(handle)) error = GetLastError();
  if (error == ERROR_SUCCESS) error = RenameRelative(handle, AsHandle(native_), name, true);
  if (error != ERROR_SUCCESS) {
    // Our own new file, still open: deleted through its handle, wherever it is.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  }
  CloseHandle(handle);
  return error == ERROR_SUCCESS ? true : Fail(error);
}
