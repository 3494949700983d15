// Shows the progress display in steps for screenshots: each step writes a marker file into the
// folder given as the argument and waits until the driving script creates "<marker>.go".
//   up      marquee (no total yet); geometry.txt holds the window and client rectangles
//   quarter total 1000, 250 written
//   most    750 written
// Exit code 0, or 1 when the window did not come up or a step was not acknowledged in time.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "progress/progress.h"
#include "progress/progress_display_testing.h"
#include "progress/progress_window.h"

namespace {

constexpr DWORD kStepTimeoutMs = 60000;

bool WriteMarker(const std::wstring& path, const std::string& text) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

bool Step(const std::wstring& folder, const wchar_t* marker) {
  if (!WriteMarker(folder + L"\\" + marker, "")) return false;
  const std::wstring go = folder + L"\\" + marker + L".go";
  for (DWORD waited = 0; waited < kStepTimeoutMs; waited += 20) {
    if (GetFileAttributesW(go.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(20);
  }
  return false;
}

std::string Geometry(HWND window) {
  RECT frame{};
  RECT client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  char text[160];
  std::snprintf(text, sizeof(text), "%ld %ld %ld %ld %ld %ld %ld %ld\n", frame.left, frame.top,
                frame.right, frame.bottom, origin.x, origin.y, client.right, client.bottom);
  return text;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int) {
  const std::wstring folder = arguments;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_ANIMATE_CLASS | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  RegisterProgressWindowClass(instance);
  RegisterProgressBarClass(instance);
  StartProgressDisplay();
  HWND window = ProgressWindowForTesting();
  bool ok = window != nullptr && WriteMarker(folder + L"\\geometry.txt", Geometry(window)) &&
            Step(folder, L"up");
  if (ok) {
    SetProgressTotal(1000);
    AdvanceProgress(250);
    ok = Step(folder, L"quarter");
  }
  if (ok) {
    AdvanceProgress(500);
    ok = Step(folder, L"most");
  }
  CloseProgressDisplay();
  return ok ? 0 : 1;
}
