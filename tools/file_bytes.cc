#include "tools/file_bytes.h"

#include "io/gen_file.h"
#include "tools/tool_platform.h"

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes, std::wstring& error) {
  PathFacts facts;
  if (!ExaminePath(path, facts)) {
    error = L"cannot be read: " + LastSystemErrorText();
    return false;
  }
  if (!facts.isRegularFile) {
    error = L"is not a regular file";
    return false;
  }
  if (facts.size > kMaxFileSize) {
    error = L"is 2 GiB or larger, beyond what a package can hold";
    return false;
  }
  CUFile file;
  if (!file.OpenRead(path.c_str())) {
    error = L"cannot be opened (error " + std::to_wstring(file.LastError()) + L")";
    return false;
  }
  const uint32_t size = file.GetSize();
  bytes.resize(size);
  uint32_t count = 0;
  if (size != 0 && (!file.Read(bytes.data(), size, &count) || count != size)) {
    error = L"cannot be read (error " + std::to_wstring(file.LastError()) + L")";
    return false;
  }
  return true;
}
