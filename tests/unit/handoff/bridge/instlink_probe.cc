// A stand-in for an installed product's bridge library. It logs how each call's path arrived
// ("utf16 C:\...\orvane.setup" or "ansi C:\..."), answers with the result and status a test
// asks for and, when it accepts, copies the setup program to "Sfx\orvane.setup" beside it, as a
// product's bridge does. Its file I/O lives in probe_log.dll, which must be found beside it.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI ProbeReadAnswer(const wchar_t* folder, DWORD* result, DWORD* status,
                                       BOOL* setStatus);
extern "C" void WINAPI ProbeAppendLog(const wchar_t* folder, const wchar_t* line);

namespace {

std::wstring OwnFolder() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnFolder), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

// Test paths are plain ASCII: UTF-16 text then has a zero as its second byte, 8-bit text not.
bool IsWide(const void* path) {
  const auto* bytes = static_cast<const unsigned char*>(path);
  return bytes[0] != 0 && bytes[1] == 0;
}

std::wstring Widen(const void* path) {
  if (IsWide(path)) return static_cast<const wchar_t*>(path);
  std::wstring widened;
  for (const auto* bytes = static_cast<const unsigned char*>(path); *bytes != 0; ++bytes) {
    widened.push_back(static_cast<wchar_t>(*bytes));
  }
  return widened;
}

}  // namespace

extern "C" DWORD WINAPI instlinkCopySfx(const void* setupPath, DWORD* status) {
  const std::wstring folder = OwnFolder();
  const std::wstring path = Widen(setupPath);
  ProbeAppendLog(folder.c_str(), ((IsWide(setupPath) ? L"utf16 " : L"ansi ") + path).c_str());
  DWORD result = 0, answer = 0;
  BOOL setStatus = FALSE;
  ProbeReadAnswer(folder.c_str(), &result, &answer, &setStatus);
  if (setStatus) *status = answer;
  if (result == 0) {
    const std::wstring copyFolder = folder + L"\\Sfx";
    CreateDirectoryW(copyFolder.c_str(), nullptr);
    CopyFileW(path.c_str(), (copyFolder + L"\\orvane.setup").c_str(), FALSE);
  }
  return result;
}
