#include "sfxentry/install_folder.h"

#include <algorithm>
#include <cstring>

#include "auth/sha256_digest.h"
#include "sfxentry/entry_steps.h"
#include "sfxentry/sfxentry.h"

namespace sfxentry {

uint32_t InstallFolder::Open(const std::wstring& root, const std::vector<std::wstring>& components) {
  heldFiles_.clear();
  heldFolders_.clear();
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

uint32_t InstallFolder::HoldFile(const std::vector<std::wstring>& path, uint64_t size,
                                 const uint8_t (&sha256)[tree_layout::kSha256Size]) {
  if (chain_.empty() || path.empty()) return kErrInvalidHandle;
  CFolder* folder = &chain_.back();
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    CFolder child;
    if (!folder->CreateChildFolder(path[i], child)) return folder->LastError();
    heldFolders_.push_back(std::move(child));
    folder = &heldFolders_.back();
  }
  std::unique_ptr<CUFile> file(new CUFile);
  if (!folder->OpenChildFile(path.back(), *file)) return folder->LastError();
  // Held from here on: what is compared now is what stays there. The file model's positions
  // are 32-bit, and no program to run is anywhere near 2 GiB.
  if (size > 0x7FFFFFFF || file->GetSize() != size) return kErrInvalidFile;
  std::vector<uint8_t> buffer(std::min<uint64_t>(std::max<uint64_t>(size, 1), 1 << 20));
  Sha256Stream digest;
  uint64_t done = 0;
  while (done < size) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), size - done));
    uint32_t read = 0;
    if (!file->Read(buffer.data(), chunk, &read) || read != chunk) return kErrInvalidFile;
    digest.Update(buffer.data(), chunk);
    done += chunk;
  }
  uint8_t actual[kSha256Size];
  digest.Final(actual);
  if (std::memcmp(actual, sha256, kSha256Size) != 0) return kErrInvalidFile;
  heldFiles_.push_back(std::move(file));
  return kOk;
}

}  // namespace sfxentry
