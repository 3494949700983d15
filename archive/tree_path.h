// The relative paths a layout installs (archive/tree_layout.h): UTF-8, components joined by '/',
// each one a name Windows creates as it is written. One rule for sfxpack, which refuses a tree
// it cannot install, and for the readers, which never write outside their target folder.
#pragma once
#include <cstddef>
#include <string>

namespace tree_path {

constexpr char kSeparator = '/';
constexpr size_t kMaxComponentUnits = 255;  // UTF-16 code units, as Windows counts them
constexpr size_t kMaxPathBytes = 4096;      // the whole relative path, UTF-8

// True when `component` is one name Windows creates unchanged: not empty, `.` or `..`; no
// control character or any of < > : " / \ | ? *; not ending with a dot or a space; not a device
// name in any letter case, with or without extension; at most 255 UTF-16 units; valid UTF-8.
// Otherwise `reason` completes the sentence "'x' ..." ("is a Windows device name", ...).
bool CheckComponent(const std::string& component, std::string& reason);

// True when every component of `path` passes CheckComponent and the path is at most
// kMaxPathBytes long: relative, no leading, trailing or doubled separator, no `..`.
bool CheckPath(const std::string& path, std::string& reason);

}  // namespace tree_path
