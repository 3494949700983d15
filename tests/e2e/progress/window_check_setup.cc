// A stand-in setup program that looks, as its first action, for a progress window of the
// process that started it. Exit code 0: none; 3: the window was still there.
#include <windows.h>
#include <tlhelp32.h>

namespace {

DWORD ParentProcessId() {
  const DWORD self = GetCurrentProcessId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

struct Search {
  DWORD process;
  bool found;
};

BOOL CALLBACK FindProgressWindow(HWND window, LPARAM context) {
  Search& search = *reinterpret_cast<Search*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (process == search.process && lstrcmpW(name, L"AniProgressClass") == 0) {
    search.found = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Search search{ParentProcessId(), false};
  if (search.process == 0) return 2;
  EnumWindows(FindProgressWindow, reinterpret_cast<LPARAM>(&search));
  return search.found ? 3 : 0;
}
