// A uniquely named folder under the system's temporary folder, removed with everything in it
// when the object goes away; and whole-file helpers for the tests.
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
  std::filesystem::path Path(const std::string& name) const { return path_ / name; }
  // A path inside the folder (the folder itself for an empty name), as the core takes it.
  std::wstring Wide(const std::string& name = "") const;
  // Joined as text: converting a non-ASCII wide name through std::filesystem depends on the
  // locale natively.
  std::wstring File(const std::wstring& name) const;
  // Writes a file inside the folder and returns its path.
  std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  size_t FileCount() const;

 private:
  std::filesystem::path path_;
};

void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);
