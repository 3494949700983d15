#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>

#include "io/descriptor.h"
#include "io/file_system.h"

namespace {

// The system code of this thread's last failed write; 0 when the last failure came from the
// runtime (then its error number is mapped).
thread_local DWORD t_systemError = 0;

}  // namespace

int OpenDescriptor(const wchar_t* path, DescriptorMode mode, int& error) {
  t_systemError = 0;
  int descriptor = -1;
  int flags = mode == DescriptorMode::kReadExisting
                  ? _O_RDONLY | _O_BINARY
                  : _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY;
  error = _wsopen_s(&descriptor, path, flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  return error == 0 ? descriptor : -1;
}

namespace {

// The descriptor's system handle, or null with ERROR_INVALID_HANDLE noted.
HANDLE SystemHandle(int descriptor) {
  t_systemError = 0;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle != INVALID_HANDLE_VALUE) return handle;
  t_systemError = ERROR_INVALID_HANDLE;
  return nullptr;
}

}  // namespace

// Reads and writes go straight to the system: the runtime folds a failing disk's codes (a CRC
// error, a network share gone) into one generic error number, and turns a short write on a full
// disk into "invalid argument".
int ReadDescriptor(int descriptor, void* destination, uint32_t length) {
  const HANDLE handle = SystemHandle(descriptor);
  DWORD read = 0;
  if (handle == nullptr) return -1;
  if (!ReadFile(handle, destination, length, &read, nullptr)) {
    t_systemError = GetLastError();
    return t_systemError == ERROR_HANDLE_EOF || t_systemError == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<int>(read);
}

int WriteDescriptor(int descriptor, const void* source, uint32_t length) {
  const HANDLE handle = SystemHandle(descriptor);
  DWORD written = 0;
  if (handle == nullptr) return -1;
  if (!WriteFile(handle, source, length, &written, nullptr)) {
    t_systemError = GetLastError();
    return -1;
  }
  if (written == 0 && length != 0) {
    t_systemError = ERROR_DISK_FULL;
    return -1;
  }
  return static_cast<int>(written);
}

int32_t SeekDescriptor(int descriptor, int32_t offset, int origin) {
  t_systemError = 0;
  return _lseek(descriptor, offset, origin);
}

void CloseDescriptor(int descriptor) { _close(descriptor); }

bool SetDescriptorTimes(int descriptor, int64_t seconds) {
  t_systemError = 0;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  // 100-ns intervals since 1601-01-01.
  const uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
  FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  if (SetFileTime(handle, nullptr, &time, &time)) return true;
  t_systemError = GetLastError();
  return false;
}

uint32_t LastDescriptorError() {
  return t_systemError != 0 ? t_systemError : Win32CodeFromErrno(errno);
}
