// Where an entry lands: its bare name inside the target folder, joined with the platform's
// separator (one file per platform: entry_path_win.cc, entry_path_posix.cc).
#pragma once
#include <string>

// `folder` has no trailing separator; `name` has passed IsBareFileName.
std::wstring EntryTargetPath(const std::wstring& folder, const std::wstring& name);
