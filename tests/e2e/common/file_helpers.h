// Small file chores of the end-to-end tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

bool WriteTextFile(const std::wstring& path, const std::string& bytes);
bool ReadWholeFile(const std::wstring& path, std::string* bytes);
bool FileExists(const std::wstring& path);
uint64_t FileSize(const std::wstring& path);  // 0 when missing

// Inverts the bits of the byte at `offset` (negative: from the end).
bool FlipByte(const std::wstring& path, int64_t offset);

// Names (not paths) in `folder` that match the wildcard `pattern`, "." and ".." left out.
std::vector<std::wstring> ListFolder(const std::wstring& folder,
                                     const std::wstring& pattern = L"*");

// The workspaces the bootstrapper left in a temporary folder.
inline std::vector<std::wstring> Workspaces(const std::wstring& tempFolder) {
  return ListFolder(tempFolder, L"_zk_sfx.tm~*");
}

std::string Utf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace e2e
