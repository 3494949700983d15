#include "sfxentry/folder_chain.h"

namespace sfxentry {

uint32_t FolderChain::Reach(const std::vector<std::wstring>& components, size_t count,
                            size_t& failedAt) {
  size_t shared = 0;
  while (shared < names_.size() && shared < count && names_[shared] == components[shared]) {
    ++shared;
  }
  names_.resize(shared);
  held_.resize(shared);
  for (size_t i = shared; i < count; ++i) {
    CFolder child;
    CFolder& parent = Current();
    if (!parent.CreateChildFolder(components[i], child)) {
      failedAt = i;
      return parent.LastError();
    }
    names_.push_back(components[i]);
    held_.push_back(std::move(child));
  }
  return 0;
}

}  // namespace sfxentry
