// The folders from a held folder down to one inside it, each created or taken and held relative
// to its parent (CFolder::CreateChildFolder: a link or junction is refused, never followed).
// Going from one folder to the next keeps the folders the two share held and opens only the
// rest, so a tree is walked without reopening it from the top for every file, and without
// holding every folder of it at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/folder.h"

namespace sfxentry {

class FolderChain {
 public:
  // `top` stays held by its owner for as long as this object lives.
  explicit FolderChain(CFolder& top) : top_(top) {}

  // Holds the folder `components[0, count)` below the top, creating the missing ones. 0, or the
  // Win32 code of the first one that could not be held (4395 a link, 267 not a folder); its
  // index in `failedAt`. The chain then ends above it.
  uint32_t Reach(const std::vector<std::wstring>& components, size_t count, size_t& failedAt);

  // The folder last reached (the top before any).
  CFolder& Current() { return held_.empty() ? top_ : held_.back(); }

 private:
  CFolder& top_;
  std::vector<std::wstring> names_;
  std::vector<CFolder> held_;
};

}  // namespace sfxentry
