// The file's last-access and last-write times in seconds since 1970-01-01 00:00 UTC (one file
// per platform: file_times_posix.cc, file_times_win.cc).
#pragma once
#include <cstdint>
#include <filesystem>

bool ReadFileTimes(const std::filesystem::path& path, int64_t& accessed, int64_t& modified);
