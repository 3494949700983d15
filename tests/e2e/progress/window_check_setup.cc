// A stand-in setup program that looks, as its first action, for a progress window of the
// process that started it. Exit code 0: none; 3: the window was still there.
#include <windows.h>

#include "e2e/common/process_windows.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const DWORD parent = e2e::ParentProcessIds()[GetCurrentProcessId()];
  if (parent == 0) return 2;
  return e2e::FindTopLevelWindow(parent, L"AniProgressClass") != nullptr ? 3 : 0;
}
