// The window thread of the progress display: it creates the window and its two controls, owns
// the bar object, shows what the main thread writes into the link's feed, and ends through its
// own message loop. Nothing here is touched by another thread except the link's atomics and
// events.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <memory>
#include <new>

#include "progress/progress_control_win.h"
#include "progress/progress_display_link_win.h"
#include "progress/progress_display_testing.h"
#include "progress/progress_window.h"

namespace {

constexpr wchar_t kWindowClass[] = L"AniProgressClass";
constexpr wchar_t kBarClass[] = L"ProgressBarClass";
constexpr wchar_t kTitle[] = L"Setup";

constexpr WORD kAnimationResource = 129;
constexpr WORD kIconResource = 1;
constexpr int kAnimationId = 1000;
constexpr int kBarId = 1001;
constexpr int32_t kAnimationMargin = 6;
constexpr int32_t kBarMargin = 6;
constexpr int32_t kBarHeight = 15;

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollPeriodMs = 100;
constexpr DWORD kForegroundWaitMs = 10;

// Takes away the caption, the system menu and the minimise and maximise boxes; the sizing
// frame stays.
constexpr LONG kStyleMask = static_cast<LONG>(0xFF34FFFFu);

// Set once by RegisterProgressWindowClass, before any window thread starts.
HINSTANCE g_instance = nullptr;

// The window thread's own state, on its stack for the thread's lifetime; the window finds it
// through its user data.
struct WindowThreadState {
  DisplayLinkRef link;
  std::unique_ptr<CProgressBar> bar;
};

WindowThreadState* StateOf(HWND window) {
  return reinterpret_cast<WindowThreadState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

HMENU ChildId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

RECT ChildRectInParent(HWND parent, HWND child) {
  RECT rect{};
  if (GetWindowRect(child, &rect)) {
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  }
  return rect;
}

void CreateBar(HWND window, HWND animation, WindowThreadState& state) {
  const RECT clip = ChildRectInParent(window, animation);
  // As wide as the animation, each end set in by the difference of the two margins.
  const int32_t barWidth = 2 * (kAnimationMargin - kBarMargin) + (clip.right - clip.left);
  HWND control = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, kBarMargin,
                                 kBarMargin + clip.bottom, barWidth, kBarHeight, window,
                                 ChildId(kBarId), g_instance, nullptr);
  // Short of memory the control still shows, without a bar object behind it.
  std::unique_ptr<ProgressControl> adapter = MakeProgressControl(control);
  if (adapter) state.bar.reset(new (std::nothrow) CProgressBar(std::move(adapter)));
  ShowWindow(control, SW_SHOW);
  if (!state.bar) return;
  // The marquee, or a total the main thread set before the window came.
  state.link->feed.ShowOn(*state.bar);
  state.link->hasBar.store(true);
}

LRESULT OnCreate(HWND window, WindowThreadState& state) {
  HWND animation = CreateWindowExW(0, ANIMATE_CLASSW, nullptr,
                                   WS_CHILD | ACS_TRANSPARENT | ACS_AUTOPLAY, 0, 0, 0, 0, window,
                                   ChildId(kAnimationId), g_instance, nullptr);
  // With no instance the control loads the clip from its own module; it takes the clip's size.
  SendMessageW(animation, ACM_OPENW, 0,
               reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(kAnimationResource)));
  SetWindowPos(animation, nullptr, kAnimationMargin, kAnimationMargin, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  if (state.link->feed.Mode() != ProgressFeed::kNoBar) CreateBar(window, animation, state);
  SendMessageW(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
  ShowWindow(animation, SW_SHOW);
  SetTimer(window, kPollTimer, kPollPeriodMs, nullptr);
  return 0;
}

// Every tick shows the feed, should a wake-up have been lost, and closes the display from this
// thread once the setup program's window has come to the front or the main thread has asked.
// The close request is also read here because a quit request can be swallowed by a modal loop
// running on this thread, which still dispatches the timer.
void OnPollTimer(HWND window, WindowThreadState& state) {
  if (ProgressThreadTickHook hook = ProgressThreadTickHookSlot().load()) hook();
  if (state.link->window.load() != window) return;  // closed by a tick inside the hook
  if (state.bar) state.link->feed.ShowOn(*state.bar);
  if (!state.link->closeAsked.load() &&
      WaitForSingleObject(state.link->foregroundEvent.get(), kForegroundWaitMs) !=
          WAIT_OBJECT_0) {
    return;
  }
  DestroyWindow(window);
  PostQuitMessage(0);
}

void OnDestroy(HWND window, WindowThreadState& state) {
  state.link->window.store(nullptr);
  state.link->hasBar.store(false);
  state.link->foregroundEvent.Reset();
  if (HWND animation = GetDlgItem(window, kAnimationId)) {
    SendMessageW(animation, ACM_OPENW, 0, 0);
  }
  state.bar.reset();  // its destructor never touches the control
}

void SizeToChildren(HWND window) {
  HWND animation = GetDlgItem(window, kAnimationId);
  if (!animation) return;
  RECT clip{};
  GetWindowRect(animation, &clip);
  const int clipWidth = clip.right - clip.left;
  const int clipHeight = clip.bottom - clip.top;
  const int frameWidth = GetSystemMetrics(SM_CXFRAME);
  const int frameHeight = GetSystemMetrics(SM_CYFRAME);
  int width = frameWidth + 2 * kAnimationMargin + clipWidth;
  int height = frameHeight + clipHeight;
  if (HWND control = GetDlgItem(window, kBarId)) {
    RECT bar{};
    GetWindowRect(control, &bar);
    const int barWidth = 2 * kBarMargin + 2 + frameWidth + (bar.right - bar.left);
    width = 2 * kAnimationMargin + 2 + frameWidth + clipWidth;
    if (barWidth > width) width = barWidth;
    height = frameHeight + 2 + kAnimationMargin + 2 * kBarMargin + clipHeight +
             (bar.bottom - bar.top);
  }
  // The style changed before: let the frame be recomputed with the new size.
  SetWindowPos(window, nullptr, 0, 0, width, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// Centres the window by its client area; integer halves round toward zero.
void CentreOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2 - client.right / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) / 2 - client.bottom / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

DWORD CreateProgressWindow(WindowThreadState& state) {
  HWND window = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, kTitle, WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, g_instance, &state);
  if (!window) return GetLastError();
  state.link->window.store(window);
  SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & kStyleMask);
  SizeToChildren(window);
  CentreOnScreen(window);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return 0;
}

}  // namespace

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  WindowThreadState* state = StateOf(window);
  if (!state) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      return OnCreate(window, *state);
    case kShowProgressMessage:
      if (state->bar) state->link->feed.ShowOn(*state->bar);
      return 0;
    case WM_TIMER:
      if (wParam == kPollTimer) OnPollTimer(window, *state);
      return 0;
    case WM_NCHITTEST:
      return HTCAPTION;  // drag by any point; the edges do not resize
    case WM_DESTROY:
      OnDestroy(window, *state);
      DefWindowProcW(window, message, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

DWORD WINAPI ProgressThreadProc(LPVOID parameter) {
  WindowThreadState state;
  state.link.reset(static_cast<DisplayLink*>(parameter));
  MSG msg;
  // Creates the thread's queue before the handshake, so that a quit request can be posted.
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  const DWORD result = CreateProgressWindow(state);
  SetEvent(state.link->ready.get());
  // Runs also without a window, so that the thread ends only when asked to.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (ProgressThreadExitHook hook = ProgressThreadExitHookSlot().load()) hook();
  // After a quit request from the main thread the window is still up; only this thread can
  // destroy it, which also releases the bar and the event.
  if (HWND window = state.link->window.load()) DestroyWindow(window);
  return result;
}

void RegisterProgressWindowClass(HINSTANCE instance) {
  g_instance = instance;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ProgressWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  wc.hIconSm = wc.hIcon;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // already registered by an earlier start: the same class serves
}

bool RegisterProgressBarClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExW(instance, kBarClass, &wc)) return true;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_OWNDC | CS_DBLCLKS;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kBarClass;
  return RegisterClassExW(&wc) != 0;
}

std::atomic<ProgressThreadExitHook>& ProgressThreadExitHookSlot() {
  static std::atomic<ProgressThreadExitHook> hook{nullptr};
  return hook;
}

std::atomic<ProgressThreadTickHook>& ProgressThreadTickHookSlot() {
  static std::atomic<ProgressThreadTickHook> hook{nullptr};
  return hook;
}
