#include "e2e/tree/tree_snapshot.h"

#include <windows.h>

#include <cstdio>

#include "auth/sha256_digest.h"
#include "e2e/common/file_helpers.h"

namespace e2e {
namespace {

// FILETIME counts 100 ns steps from 1601; the package keeps whole seconds from 1970.
constexpr int64_t kFileTimeAt1970 = 116444736000000000LL;
constexpr int64_t kFileTimeSecond = 10000000LL;

int64_t SecondsSince1970(const FILETIME& time) {
  const int64_t ticks =
      (static_cast<int64_t>(time.dwHighDateTime) << 32) | static_cast<int64_t>(time.dwLowDateTime);
  return (ticks - kFileTimeAt1970) / kFileTimeSecond;
}

std::wstring WindowsPath(const std::wstring& root, const std::string& path) {
  if (path.empty()) return root;
  std::wstring full = root + L"\\" + FromUtf8(path);
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  return full;
}

std::string FileFacts(const std::wstring& path, const FILETIME& written) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return "unreadable";
  uint8_t digest[kSha256Size];
  Sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  char pair[3];
  for (uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return std::to_string(bytes.size()) + " " + hex + " t" +
         std::to_string(SecondsSince1970(written));
}

void Walk(const std::wstring& folder, const std::string& relative, TreeSnapshot& snapshot) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string path = (relative.empty() ? "" : relative + "/") + Utf8(name);
    const std::wstring full = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      snapshot[path] = "folder";
      Walk(full, path, snapshot);
    } else {
      snapshot[path] = FileFacts(full, found.ftLastWriteTime);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

}  // namespace

TreeSnapshot SnapshotTree(const std::wstring& root) {
  TreeSnapshot snapshot;
  Walk(root, "", snapshot);
  return snapshot;
}

TreeSnapshot UnderFolder(const TreeSnapshot& snapshot, const std::string& prefix) {
  TreeSnapshot moved = {{prefix, "folder"}};
  for (const auto& item : snapshot) moved[prefix + "/" + item.first] = item.second;
  return moved;
}

bool MakeTreeFolder(const std::wstring& root, const std::string& path) {
  const std::wstring full = WindowsPath(root, path);
  for (size_t at = root.size(); at <= full.size(); ++at) {
    if (at < full.size() && full[at] != L'\\') continue;
    const std::wstring folder = full.substr(0, at);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  return true;
}

bool WriteTreeFile(const std::wstring& root, const std::string& path, const std::string& bytes,
                   int64_t seconds) {
  const std::wstring full = WindowsPath(root, path);
  // The folders are made only when missing: thousands of files share a few.
  auto create = [&] {
    return CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE file = create();
  const size_t slash = path.rfind('/');
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND &&
      MakeTreeFolder(root, slash == std::string::npos ? "" : path.substr(0, slash))) {
    file = create();
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  const int64_t ticks = seconds * kFileTimeSecond + kFileTimeAt1970;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                            nullptr) &&
                  written == bytes.size() && SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
  return ok;
}

std::string NoiseBytes(size_t length, uint32_t seed) {
  std::string bytes(length, '\0');
  uint32_t state = seed | 1;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace e2e
