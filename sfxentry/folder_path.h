// Full folder paths taken apart for holding one folder at a time from the volume's root down
// (InstallFolder). Portable: tested natively from tables.
#pragma once
#include <string>
#include <vector>

namespace sfxentry {

// A full folder path taken apart for opening one folder at a time: `root` is the volume's root
// (C:\, \\server\share\ or \\?\C:\) and `components` the folders below it in order
// ("." and empty ones dropped, either separator). False for a path that is not full or that
// holds "..".
bool SplitFolderPath(const std::wstring& path, std::wstring& root,
                     std::vector<std::wstring>& components);

// The same for a target a program of ours is given: a Windows path as above; natively also a
// path from "/" (platform files folder_path_posix.cc, folder_path_win.cc).
bool SplitTargetPath(const std::wstring& path, std::wstring& root,
                     std::vector<std::wstring>& components);

}  // namespace sfxentry
