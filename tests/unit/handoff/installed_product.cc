#include "unit/handoff/installed_product.h"

#include <windows.h>

#include <cstdio>

namespace handoff_test {
namespace {

constexpr const wchar_t* kVendorKeys[] = {L"Software\\ORVANE Software",
                                          L"Software\\Pellmark Software"};

bool MachineKeyExists(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool SetValue(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG status = RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(opened);
  return status == ERROR_SUCCESS;
}

void DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

bool MakeFolders(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteTextFile(const std::wstring& path, const std::string& text) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return false;
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  return fclose(file) == 0 && written;
}

}  // namespace

ScopedProductRegistry::ScopedProductRegistry() {
  ready_ = !MachineKeyExists(kVendorKeys[0]) && !MachineKeyExists(kVendorKeys[1]);
}

ScopedProductRegistry::~ScopedProductRegistry() {
  if (!ready_) return;
  for (const wchar_t* key : kVendorKeys) RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
  for (const wchar_t* key : kVendorKeys) RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
}

bool ScopedProductRegistry::SetText(const wchar_t* key, const wchar_t* name,
                                    const std::wstring& text) {
  return ready_ && SetValue(key, name, REG_SZ, text.c_str(),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool ScopedProductRegistry::SetUnterminated(const wchar_t* key, const wchar_t* name,
                                            const std::wstring& text) {
  return ready_ && SetValue(key, name, REG_BINARY, text.data(),
                            static_cast<DWORD>(text.size() * sizeof(wchar_t)));
}

ScopedFolder::ScopedFolder() {
  static unsigned counter = 0;
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  for (;;) {
    wchar_t name[64];
    swprintf(name, 64, L"handoff-%lu-%u", GetCurrentProcessId(), ++counter);
    path_ = std::wstring(temp) + name;
    if (CreateDirectoryW(path_.c_str(), nullptr)) return;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

ScopedFolder::~ScopedFolder() { DeleteTree(path_); }

bool ScopedFolder::Touch(const std::wstring& name) const {
  const std::wstring path = Join(name);
  const size_t slash = path.find_last_of(L'\\');
  return MakeFolders(path.substr(0, slash)) && WriteTextFile(path, "");
}

std::wstring ProbeLibraryPath(const wchar_t* fileName) {
  std::wstring path;
  for (const char* c = SFX_HANDOFF_PROBE_DIR; *c != '\0'; ++c) {
    path.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  }
  if (!path.empty() && path[0] == L'\\') path.insert(0, L"Z:");
  return path + L"\\" + fileName;
}

ProductFolder::ProductFolder(BridgeKind kind) : path_(root_.Join(L"Orvane X")) {
  const std::wstring setup = path_ + L"\\Setup";
  ok_ = MakeFolders(setup);
  const wchar_t* bridge = kind == BridgeKind::WithoutExport ? L"instlink_noexport.dll"
                                                             : L"instlink.dll";
  if (kind != BridgeKind::None) {
    ok_ = ok_ && CopyFileW(ProbeLibraryPath(bridge).c_str(), BridgePath().c_str(), FALSE);
  }
  if (kind == BridgeKind::Probe || kind == BridgeKind::WithoutExport) {
    ok_ = ok_ && CopyFileW(ProbeLibraryPath(L"probe_log.dll").c_str(),
                           (setup + L"\\probe_log.dll").c_str(), FALSE);
  }
}

bool ProductFolder::Answer(uint32_t result, std::optional<uint32_t> status) const {
  char text[32];
  if (status) {
    snprintf(text, sizeof text, "%x %x", result, *status);
  } else {
    snprintf(text, sizeof text, "%x", result);
  }
  return WriteTextFile(path_ + L"\\Setup\\instlink.cfg", text);
}

std::vector<std::wstring> ProductFolder::CallLog() const {
  std::vector<std::wstring> lines;
  FILE* file = _wfopen((path_ + L"\\Setup\\instlink.log").c_str(), L"rb");
  if (file == nullptr) return lines;
  std::string bytes;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
  fclose(file);
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = bytes.substr(start, end - start);
    std::wstring wide(line.size(), L'\0');
    const int units = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                          &wide[0], static_cast<int>(wide.size()));
    wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
    lines.push_back(wide);
  }
  return lines;
}

}  // namespace handoff_test
