// A fresh folder under the Windows temporary folder, deleted with everything in it (read-only
// files included) when the owner goes.
#pragma once
#include <string>

namespace e2e {

class ScopedTempFolder {
 public:
  ScopedTempFolder();
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  const std::wstring& path() const { return path_; }  // no trailing backslash
  std::wstring Join(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// Deletes a folder tree, clearing read-only attributes first. True when it is gone.
bool DeleteTree(const std::wstring& folder);

}  // namespace e2e
