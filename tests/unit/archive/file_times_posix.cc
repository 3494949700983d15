#include <sys/stat.h>

#include "file_times.h"

bool ReadFileTimes(const std::filesystem::path& path, int64_t& accessed, int64_t& modified) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  accessed = info.st_atime;
  modified = info.st_mtime;
  return true;
}
