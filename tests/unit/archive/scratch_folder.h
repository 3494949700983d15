// A uniquely named folder under the system's temporary folder, removed with everything in it
// when the object goes away; and small whole-file helpers for the tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A path inside the folder, as the archive takes it.
  std::wstring Wide(const std::string& name = "") const;
  size_t FileCount() const;

 private:
  std::filesystem::path path_;
};

void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);

// The file's last-access and last-write times in seconds since 1970-01-01 00:00 UTC (one file
// per platform: file_times_posix.cc, file_times_win.cc).
bool ReadFileTimes(const std::filesystem::path& path, int64_t& accessed, int64_t& modified);
