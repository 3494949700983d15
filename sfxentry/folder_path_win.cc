#include "sfxentry/folder_path.h"

namespace sfxentry {

bool SplitTargetPath(const std::wstring& path, std::wstring& root,
                     std::vector<std::wstring>& components) {
  return SplitFolderPath(path, root, components);
}

}  // namespace sfxentry
