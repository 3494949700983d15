// The progress window and its UI thread. The main thread starts the thread, drives the bar
// through ProgressBarSlot (which also holds the progress mode) and closes the display; the UI
// thread owns the window, its two child controls and the bar object.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <memory>
#include <new>

#include "progress/progress.h"
#include "progress/progress_bar_slot.h"
#include "progress/progress_control_win.h"
#include "progress/progress_display_testing.h"
#include "progress/progress_window.h"

namespace {

constexpr wchar_t kWindowClass[] = L"AniProgressClass";
constexpr wchar_t kBarClass[] = L"ProgressBarClass";
constexpr wchar_t kForegroundEventName[] = L"qvrSetupIsForeground";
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
constexpr DWORD kStartWaitMs = 3000;
constexpr DWORD kCloseWaitMs = 3000;
constexpr DWORD kTerminateWaitMs = 1000;

// Takes away the caption, the system menu and the minimise and maximise boxes; the sizing
// frame stays.
constexpr LONG kStyleMask = static_cast<LONG>(0xFF34FFFFu);

struct ProgressDisplay {
  HINSTANCE instance = nullptr;
  const wchar_t* title = nullptr;
  WORD animationResource = 0;
  int32_t animationMargin = 0;
  int32_t barMargin = 0;
  int32_t barWidth = 0;  // 0: derived from the animation's width, then stored back
  int32_t barHeight = 0;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  HANDLE ready = nullptr;  // set by the UI thread once its window is up or has failed
  // Created before the UI thread starts; the UI thread closes it with its window, and
  // CloseProgressDisplay closes it when the window never came or the thread was terminated.
  HANDLE foregroundEvent = nullptr;
  std::atomic<HWND> window{nullptr};
  ProgressBarSlot bar;  // the progress mode and the CProgressBar
};

ProgressDisplay g_display;
std::atomic<ProgressThreadExitHook> g_exitHook{nullptr};

HMENU ChildId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

// How the UI thread waits for the bar lock: a main thread holding it may be sending a message to
// the bar's control, so answer sent messages while waiting.
void AnswerSentMessages() {
  MsgWaitForMultipleObjectsEx(0, nullptr, 1, QS_SENDMESSAGE, 0);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

void CloseHandleField(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

RECT ChildRectInParent(HWND parent, HWND child) {
  RECT rect{};
  if (GetWindowRect(child, &rect)) {
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  }
  return rect;
}

void CreateBar(HWND window, HWND animation) {
  const RECT clip = ChildRectInParent(window, animation);
  if (g_display.barWidth == 0) {
    g_display.barWidth =
        2 * (g_display.animationMargin - g_display.barMargin) + (clip.right - clip.left);
  }
  HWND control = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, g_display.barMargin,
                                 g_display.barMargin + clip.bottom, g_display.barWidth,
                                 g_display.barHeight, window, ChildId(kBarId),
                                 g_display.instance, nullptr);
  // Short of memory the control still shows, without a bar object behind it.
  std::unique_ptr<ProgressControl> adapter = MakeProgressControl(control);
  std::unique_ptr<CProgressBar> bar;
  if (adapter) bar.reset(new (std::nothrow) CProgressBar(std::move(adapter)));
  ShowWindow(control, SW_SHOW);
  g_display.bar.Install(std::move(bar), AnswerSentMessages);
}

LRESULT OnCreate(HWND window) {
  HWND animation = CreateWindowExW(0, ANIMATE_CLASSW, nullptr,
                                   WS_CHILD | ACS_TRANSPARENT | ACS_AUTOPLAY, 0, 0, 0, 0, window,
                                   ChildId(kAnimationId), g_display.instance, nullptr);
  // With no instance the control loads the clip from its own module; it takes the clip's size.
  SendMessageW(animation, ACM_OPENW, 0,
               reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(g_display.animationResource)));
  SetWindowPos(animation, nullptr, g_display.animationMargin, g_display.animationMargin, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  if (g_display.bar.Mode(AnswerSentMessages) != ProgressBarSlot::kNoBar) {
    CreateBar(window, animation);
  }
  SendMessageW(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
  ShowWindow(animation, SW_SHOW);
  SetTimer(window, kPollTimer, kPollPeriodMs, nullptr);
  return 0;
}

// Closes the display from the UI thread once the setup program's window has come to the front.
void OnPollTimer(HWND window) {
  if (WaitForSingleObject(g_display.foregroundEvent, kForegroundWaitMs) != WAIT_OBJECT_0) return;
  DestroyWindow(window);
  g_display.window.store(nullptr);
  PostQuitMessage(0);
}

void OnDestroy(HWND window) {
  CloseHandleField(g_display.foregroundEvent);
  if (HWND animation = GetDlgItem(window, kAnimationId)) {
    SendMessageW(animation, ACM_OPENW, 0, 0);
  }
  // Destroyed outside the lock; its destructor never touches the control.
  std::unique_ptr<CProgressBar> bar = g_display.bar.Remove(AnswerSentMessages);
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
  int width = frameWidth + 2 * g_display.animationMargin + clipWidth;
  int height = frameHeight + clipHeight;
  if (HWND control = GetDlgItem(window, kBarId)) {
    RECT bar{};
    GetWindowRect(control, &bar);
    const int barWidth = 2 * g_display.barMargin + 2 + frameWidth + (bar.right - bar.left);
    width = 2 * g_display.animationMargin + 2 + frameWidth + clipWidth;
    if (barWidth > width) width = barWidth;
    height = frameHeight + 2 + g_display.animationMargin + 2 * g_display.barMargin + clipHeight +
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

DWORD CreateProgressWindow() {
  HWND window = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, g_display.title,
                                WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, g_display.instance, nullptr);
  if (!window) return GetLastError();
  g_display.window.store(window);
  SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & kStyleMask);
  SizeToChildren(window);
  CentreOnScreen(window);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return 0;
}

}  // namespace

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(window);
    case WM_TIMER:
      if (wParam == kPollTimer) OnPollTimer(window);
      return 0;
    case WM_NCHITTEST:
      return HTCAPTION;  // drag by any point; the edges do not resize
    case WM_DESTROY:
      OnDestroy(window);
      DefWindowProcW(window, message, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

DWORD WINAPI ProgressThreadProc(LPVOID) {
  MSG msg;
  // Creates the thread's queue before the handshake, so that a quit request can be posted.
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  const DWORD result = CreateProgressWindow();
  SetEvent(g_display.ready);
  // Runs also without a window, so that the thread ends only when asked to.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (ProgressThreadExitHook hook = g_exitHook.load()) hook();
  // After a quit request from the main thread the window is still up; only this thread can
  // destroy it, which also releases the bar and the event.
  if (HWND window = g_display.window.exchange(nullptr)) DestroyWindow(window);
  return result;
}

void RegisterProgressWindowClass(HINSTANCE instance) {
  g_display.instance = instance;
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

uint32_t StartProgressDisplay() {
  if (g_display.thread) return 0;  // already running
  g_display.title = kTitle;
  g_display.animationResource = kAnimationResource;
  g_display.animationMargin = kAnimationMargin;
  g_display.barMargin = kBarMargin;
  g_display.barWidth = 0;
  g_display.barHeight = kBarHeight;
  g_display.bar.ResetMode(ProgressBarSlot::kMarquee);

  // Opens the event when another process created it first, in whatever state it is. Created
  // before the thread so that the first timer tick already finds it.
  g_display.foregroundEvent = CreateEventW(nullptr, TRUE, FALSE, kForegroundEventName);
  g_display.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_display.thread =
      CreateThread(nullptr, 0, ProgressThreadProc, nullptr, 0, &g_display.threadId);
  // Handshake: return once the window is up (or has failed, or the thread has ended), so that
  // a quit request always finds the thread's queue. A total recorded before the window exists
  // is applied when the bar is created, so the bounded wait loses nothing.
  if (g_display.thread && g_display.ready) {
    const HANDLE waits[] = {g_display.ready, g_display.thread};
    WaitForMultipleObjects(2, waits, FALSE, kStartWaitMs);
  }
  return 0;
}

void CloseProgressDisplay() {
  if (g_display.thread) {
    PostThreadMessageW(g_display.threadId, WM_QUIT, 0, 0);
    if (WaitForSingleObject(g_display.thread, kCloseWaitMs) != WAIT_OBJECT_0) {
      TerminateThread(g_display.thread, 0);
      // Termination is asynchronous; its windows go with it.
      WaitForSingleObject(g_display.thread, kTerminateWaitMs);
    }
    CloseHandleField(g_display.thread);
    g_display.threadId = 0;
  }
  g_display.window.store(nullptr);
  // What a thread that ended without destroying its window (terminated, or never had one)
  // left behind. No other thread touches these any more.
  std::unique_ptr<CProgressBar> bar = g_display.bar.Remove([] {});
  CloseHandleField(g_display.foregroundEvent);
  CloseHandleField(g_display.ready);
}

void SetProgressTotal(int32_t total) { g_display.bar.SetTotal(total); }

void AdvanceProgress(int32_t delta) { g_display.bar.Advance(delta); }

bool ProgressHasBar() { return g_display.bar.HasBar(); }

ScopedProgressThreadExitHook::ScopedProgressThreadExitHook(ProgressThreadExitHook hook)
    : previous_(g_exitHook.exchange(hook)) {}

ScopedProgressThreadExitHook::~ScopedProgressThreadExitHook() { g_exitHook.store(previous_); }

HWND ProgressWindowForTesting() { return g_display.window.load(); }

HANDLE ProgressThreadForTesting() { return g_display.thread; }
