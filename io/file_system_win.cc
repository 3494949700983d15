#include <sys/utime.h>
#include <windows.h>

#include "io/file_system.h"

bool DeleteFileByPath(const wchar_t* path) { return DeleteFileW(path) != 0; }

bool SetFileTimesByPath(const wchar_t* path, int64_t seconds) {
  __utimbuf64 times = {};
  times.actime = seconds;
  times.modtime = seconds;
  return _wutime64(path, &times) == 0;
}
