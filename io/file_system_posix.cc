#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "io/file_system.h"
#include "io/utf8_path_posix.h"

bool DeleteFileByPath(const wchar_t* path) {
  std::string utf8;
  return WidePathToUtf8(path, utf8) && unlink(utf8.c_str()) == 0;
}

bool SetFileTimesByPath(const wchar_t* path, int64_t seconds) {
  std::string utf8;
  if (!WidePathToUtf8(path, utf8)) return false;
  timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_sec = static_cast<time_t>(seconds);
  return utimensat(AT_FDCWD, utf8.c_str(), times, 0) == 0;
}
