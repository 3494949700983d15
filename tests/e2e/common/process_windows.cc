#include "e2e/common/process_windows.h"

#include <tlhelp32.h>

namespace e2e {

std::map<DWORD, DWORD> ParentProcessIds() {
  std::map<DWORD, DWORD> parentOf;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return parentOf;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    parentOf[entry.th32ProcessID] = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
  return parentOf;
}

namespace {

struct WindowSearch {
  DWORD process;
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<WindowSearch*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search.process) return TRUE;
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (lstrcmpW(name, search.className) != 0) return TRUE;
  search.found = window;
  return FALSE;
}

}  // namespace

HWND FindTopLevelWindow(DWORD process, const wchar_t* className) {
  WindowSearch search{process, className, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace e2e
