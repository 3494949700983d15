#include "sfxentry/install_folder.h"

#include <algorithm>
#include <cstring>

#include "sfxentry/entry_steps.h"
#include "sfxentry/sfxentry.h"

namespace sfxentry {

uint32_t InstallFolder::Open(const std::wstring& root, const std::vector<std::wstring>& components) {
  held_.clear();
  chain_.clear();
  chain_.reserve(components.size() + 1);
  chain_.emplace_back();
  if (!chain_.back().HoldVolumeRoot(root.c_str())) return chain_.back().LastError();
  for (const std::wstring& name : components) {
    CFolder child;
    if (!chain_.back().CreateChildFolder(name, child)) return chain_.back().LastError();
    chain_.push_back(std::move(child));
  }
  return kOk;
}

int InstallFolder::Write(const std::wstring& name, const uint8_t* data, uint32_t length,
                         uint32_t& error) {
  if (chain_.empty()) {
    error = kErrInvalidHandle;
    return SFXENTRY_E_WRITE;
  }
  return WriteIntoFolder(chain_.back(), name, data, length, error);
}

uint32_t InstallFolder::HoldFile(const std::wstring& name, const uint8_t* bytes, size_t length) {
  if (chain_.empty()) return kErrInvalidHandle;
  std::unique_ptr<CUFile> file(new CUFile);
  if (!chain_.back().OpenChildFile(name, *file)) return chain_.back().LastError();
  // Held from here on: what is compared now is what stays there.
  if (file->GetSize() != length) return kErrInvalidFile;
  std::vector<uint8_t> buffer(std::min<size_t>(length, 1 << 20));
  size_t done = 0;
  while (done < length) {
    const uint32_t chunk = static_cast<uint32_t>(std::min(buffer.size(), length - done));
    uint32_t read = 0;
    if (!file->Read(buffer.data(), chunk, &read) || read != chunk ||
        std::memcmp(buffer.data(), bytes + done, chunk) != 0) {
      return kErrInvalidFile;
    }
    done += chunk;
  }
  held_.push_back(std::move(file));
  return kOk;
}

}  // namespace sfxentry
