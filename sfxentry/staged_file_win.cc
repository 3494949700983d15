#include <windows.h>

#include "base/result_codes.h"
#include "io/relative_open_win.h"
#include "sfxentry/staged_file.h"

namespace sfxentry {

namespace {

HANDLE AsHandle(intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// Seconds since 1970 as a FILETIME: 100-ns units since 1601.
FILETIME FileTimeFromSeconds(int64_t seconds) {
  const uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

uint32_t StagedFile::Create(CFolder& folder, const std::wstring& name) {
  Discard();
  if (!folder.IsHeld()) return kErrInvalidHandle;
  if (!IsFolderComponent(name)) return kErrInvalidName;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::wstring temporary = TemporaryName(name, attempt);
    DWORD error = 0;
    // Not shared: nobody else can open, rename or delete it while it is written.
    const HANDLE handle = OpenRelative(AsHandle(folder.NativeHandle()), temporary,
                                       GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES, 0,
                                       FILE_CREATE, FILE_NON_DIRECTORY_FILE, &error);
    if (handle != INVALID_HANDLE_VALUE) {
      folder_ = &folder;
      name_ = name;
      temporaryName_ = temporary;
      native_ = reinterpret_cast<intptr_t>(handle);
      return kOk;
    }
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return error;
  }
  return kErrAlreadyExists;
}

uint32_t StagedFile::Write(const uint8_t* bytes, size_t length) {
  if (native_ == -1) return kErrInvalidHandle;
  size_t done = 0;
  while (done < length) {
    const DWORD chunk = static_cast<DWORD>(length - done < (4u << 20) ? length - done : (4u << 20));
    DWORD written = 0;
    if (!WriteFile(AsHandle(native_), bytes + done, chunk, &written, nullptr)) {
      return GetLastError();
    }
    if (written != chunk) return kErrDiskFull;  // a short write with no error: the volume is full
    done += written;
  }
  return kOk;
}

uint32_t StagedFile::Commit(int64_t seconds) {
  if (native_ == -1) return kErrInvalidHandle;
  const HANDLE handle = AsHandle(native_);
  const FILETIME time = FileTimeFromSeconds(seconds);
  // Set last, through the handle that wrote the bytes: no later write moves them.
  DWORD error = SetFileTime(handle, nullptr, &time, &time) ? ERROR_SUCCESS : GetLastError();
  // Renamed through the same handle, held without sharing: nothing can be swapped in between.
  if (error == ERROR_SUCCESS) {
    error = RenameRelative(handle, AsHandle(folder_->NativeHandle()), name_, true);
  }
  if (error != ERROR_SUCCESS) {
    Discard();
    return error;
  }
  CloseHandle(handle);
  native_ = -1;
  folder_ = nullptr;
  return kOk;
}

void StagedFile::Discard() {
  if (native_ == -1) return;
  const HANDLE handle = AsHandle(native_);
  // Our own new file, still open: deleted through its handle, whatever its name is by now.
  FILE_DISPOSITION_INFO disposition = {TRUE};
  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(handle);
  native_ = -1;
  folder_ = nullptr;
}

}  // namespace sfxentry
