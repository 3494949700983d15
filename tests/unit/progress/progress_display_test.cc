// The progress window on its UI thread, in this process. The window exists under Wine's null
// display driver too, so geometry, styles and the bar's control state are read back directly.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "progress/progress.h"
#include "progress/progress_display_testing.h"
#include "progress/progress_window.h"

namespace {

constexpr wchar_t kForegroundEventName[] = L"qvrSetupIsForeground";

// Generous bounds for a loaded machine; the display polls every 100 ms.
constexpr DWORD kSelfCloseBoundMs = 2000;

class ProgressDisplayTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_ANIMATE_CLASS | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterProgressWindowClass(instance);
    RegisterProgressBarClass(instance);
  }

  void SetUp() override {
    // Opened (or created) here so the test can set it; the display opens the same event.
    event_ = CreateEventW(nullptr, TRUE, FALSE, kForegroundEventName);
    ASSERT_NE(event_, nullptr);
    ResetEvent(event_);
  }

  void TearDown() override {
    CloseProgressDisplay();
    ResetEvent(event_);
    CloseHandle(event_);
  }

  // Starts the display and returns its window, which the start-up handshake guarantees.
  HWND Start() {
    StartProgressDisplay();
    HWND window = ProgressWindowForTesting();
    EXPECT_NE(window, nullptr);
    return window;
  }

  // Waits for the UI thread to end by itself; returns the milliseconds it took.
  static DWORD WaitForUiThreadEnd(DWORD boundMs) {
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(ProgressThreadForTesting(), boundMs), WAIT_OBJECT_0);
    return static_cast<DWORD>(GetTickCount64() - started);
  }

  HANDLE event_ = nullptr;
};

RECT RectInParent(HWND parent, HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

LONG StyleOf(HWND window) { return GetWindowLongW(window, GWL_STYLE); }

TEST_F(ProgressDisplayTest, CloseWithoutStartAndCloseTwiceDoNothing) {
  CloseProgressDisplay();
  CloseProgressDisplay();
  EXPECT_EQ(ProgressThreadForTesting(), nullptr);
  EXPECT_FALSE(ProgressHasBar());
  SetProgressTotal(1000);  // only recorded
  AdvanceProgress(10);
  EXPECT_FALSE(ProgressHasBar());

  HWND window = Start();
  CloseProgressDisplay();
  CloseProgressDisplay();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(ProgressThreadForTesting(), nullptr);
}

TEST_F(ProgressDisplayTest, BarClassIsRegisteredOnceWithItsStyles) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  EXPECT_TRUE(RegisterProgressBarClass(instance));
  EXPECT_TRUE(RegisterProgressBarClass(instance));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  ASSERT_TRUE(GetClassInfoExW(instance, L"ProgressBarClass", &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_OWNDC | CS_DBLCLKS));
  ASSERT_TRUE(GetClassInfoExW(instance, L"AniProgressClass", &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_NE(wc.hIcon, nullptr);  // icon 1 of the module
}

TEST_F(ProgressDisplayTest, WindowIsSizedFromTheClipCentredAndWithoutCaption) {
  HWND window = Start();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ClassOf(window), L"AniProgressClass");
  wchar_t title[16] = {};
  GetWindowTextW(window, title, 16);
  EXPECT_STREQ(title, L"Setup");
  EXPECT_TRUE(IsWindowVisible(window));

  const LONG style = StyleOf(window);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(style & WS_THICKFRAME, 0);
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

  HWND animation = GetDlgItem(window, 1000);
  HWND bar = GetDlgItem(window, 1001);
  ASSERT_NE(animation, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(ClassOf(animation), L"SysAnimate32");
  EXPECT_EQ(ClassOf(bar), L"msctls_progress32");
  const RECT clip = RectInParent(window, animation);
  EXPECT_EQ(clip.left, 6);
  EXPECT_EQ(clip.top, 6);
  EXPECT_EQ(clip.right - clip.left, 260);  // the control took the clip's size
  EXPECT_EQ(clip.bottom - clip.top, 40);
  const RECT barRect = RectInParent(window, bar);
  EXPECT_EQ(barRect.left, 6);
  EXPECT_EQ(barRect.top, 52);
  EXPECT_EQ(barRect.right - barRect.left, 260);
  EXPECT_EQ(barRect.bottom - barRect.top, 15);

  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, 274 + GetSystemMetrics(SM_CXFRAME));
  EXPECT_EQ(frame.bottom - frame.top, 75 + GetSystemMetrics(SM_CYFRAME));
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(frame.left, GetSystemMetrics(SM_CXSCREEN) / 2 - client.right / 2);
  EXPECT_EQ(frame.top, GetSystemMetrics(SM_CYSCREEN) / 2 - client.bottom / 2);

  EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(frame.left + 1, frame.top + 1)),
            HTCAPTION);
  EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(frame.left + 100, frame.top + 30)),
            HTCAPTION);
}

TEST_F(ProgressDisplayTest, BarRunsAMarqueeUntilTheTotalThenCountsBytes) {
  HWND window = Start();
  HWND bar = GetDlgItem(window, 1001);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(ProgressHasBar());
  EXPECT_NE(StyleOf(bar) & PBS_MARQUEE, 0);

  SetProgressTotal(1000000);
  EXPECT_EQ(StyleOf(bar) & PBS_MARQUEE, 0);
  PBRANGE range{};
  SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 1000000);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);

  for (int32_t entry : {4096, 0, 250000}) AdvanceProgress(entry);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 254096);
}

// Another process sets the event when its window comes to the front; the event is machine-wide,
// so setting it from this process is the same signal.
TEST_F(ProgressDisplayTest, ForegroundEventClosesTheWindowAndEndsTheUiThread) {
  HWND window = Start();
  SetEvent(event_);
  const DWORD tookMs = WaitForUiThreadEnd(kSelfCloseBoundMs);
  std::printf("window closed %lu ms after the event was set\n", tookMs);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(ProgressWindowForTesting(), nullptr);
  EXPECT_FALSE(ProgressHasBar());
  AdvanceProgress(100);  // nothing left to move

  const ULONGLONG closing = GetTickCount64();
  CloseProgressDisplay();
  EXPECT_LT(GetTickCount64() - closing, 1000u);  // nothing to wait for
  EXPECT_EQ(ProgressThreadForTesting(), nullptr);
}

TEST_F(ProgressDisplayTest, EventAlreadySetClosesTheWindowAtTheFirstTick) {
  SetEvent(event_);
  HWND window = Start();
  WaitForUiThreadEnd(kSelfCloseBoundMs);
  EXPECT_FALSE(IsWindow(window));
}

// The main thread keeps moving the bar while the UI thread destroys the window and the bar.
TEST_F(ProgressDisplayTest, AdvancingWhileTheEventClosesTheWindow) {
  HWND window = Start();
  SetProgressTotal(INT_MAX);
  std::atomic<bool> stop{false};
  std::atomic<long> advances{0};
  std::thread mainThreadStandIn([&] {
    while (!stop.load()) {
      if (ProgressHasBar()) AdvanceProgress(1);
      advances.fetch_add(1);
    }
  });
  Sleep(150);
  SetEvent(event_);
  WaitForUiThreadEnd(kSelfCloseBoundMs);
  // Keep going a little on the closed display.
  const long after = advances.load();
  while (advances.load() < after + 1000) Sleep(1);
  stop.store(true);
  mainThreadStandIn.join();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(ProgressHasBar());
  EXPECT_GT(after, 0);
}

TEST_F(ProgressDisplayTest, UiThreadThatDoesNotEndIsLeftAfterThreeSeconds) {
  ScopedProgressThreadExitHookForTesting hang([] { Sleep(INFINITE); });
  Start();
  SetProgressTotal(1000);
  const ULONGLONG closing = GetTickCount64();
  CloseProgressDisplay();
  const ULONGLONG tookMs = GetTickCount64() - closing;
  std::printf("close took %llu ms with a hanging UI thread\n", tookMs);
  EXPECT_GE(tookMs, 2900u);
  EXPECT_LT(tookMs, 8000u);
  EXPECT_EQ(ProgressThreadForTesting(), nullptr);
  EXPECT_FALSE(ProgressHasBar());
  // The thread that was left keeps its window (it can no longer answer for it); nothing of the
  // main thread's reaches that thread any more.
  AdvanceProgress(1);
  SetProgressTotal(10);
}

// Two events a tick hook and the test share; the hook runs on the window thread.
struct HookEvents {
  HookEvents() { Reset(); }
  ~HookEvents() {
    CloseHandle(entered);
    CloseHandle(release);
  }
  void Reset() {
    if (entered) CloseHandle(entered);
    if (release) CloseHandle(release);
    entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    taken.store(false);
  }
  HANDLE entered = nullptr;
  HANDLE release = nullptr;
  std::atomic<bool> taken{false};  // only the first tick is held; later ones pass through
};
HookEvents g_hook;

// Holds the window thread at its first tick, answering nothing, until released.
void HoldFirstTick() {
  if (g_hook.taken.exchange(true)) return;
  SetEvent(g_hook.entered);
  WaitForSingleObject(g_hook.release, INFINITE);
}

// Holds the window thread at its first tick in a modal loop of its own that dispatches
// everything but keeps a quit request to itself until released, then hands it back (as a
// modal loop that ends on a quit request does).
void RunModalLoopAtFirstTick() {
  if (g_hook.taken.exchange(true)) return;
  SetEvent(g_hook.entered);
  bool quit = false;
  while (MsgWaitForMultipleObjects(1, &g_hook.release, FALSE, INFINITE, QS_ALLINPUT) !=
         WAIT_OBJECT_0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (quit) PostQuitMessage(0);
}

// The main thread goes on while the window thread answers nothing: advances never wait, a total
// waits at most its bound, and once the thread runs again the bar shows the total and exactly the
// sum of the advances since it.
TEST_F(ProgressDisplayTest, TotalAndAdvancesWhileTheWindowThreadIsHeldAddUpExactly) {
  g_hook.Reset();
  ScopedProgressThreadTickHookForTesting hold(HoldFirstTick);
  HWND window = Start();
  HWND bar = GetDlgItem(window, 1001);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(WaitForSingleObject(g_hook.entered, kSelfCloseBoundMs), WAIT_OBJECT_0);

  ULONGLONG started = GetTickCount64();
  SetProgressTotal(INT_MAX);
  const ULONGLONG totalMs = GetTickCount64() - started;
  started = GetTickCount64();
  int64_t sum = 0;
  for (int i = 0; i < 20000; ++i) {
    AdvanceProgress(i % 1000);
    sum += i % 1000;
  }
  const ULONGLONG advancesMs = GetTickCount64() - started;
  std::printf("held window thread: total took %llu ms, 20000 advances %llu ms\n", totalMs,
              advancesMs);
  EXPECT_LT(totalMs, 2500u);
  EXPECT_LT(advancesMs, 2000u);
  EXPECT_NE(StyleOf(bar) & PBS_MARQUEE, 0) << "nothing reached the held thread's bar";

  SetEvent(g_hook.release);
  PBRANGE range{};
  SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iHigh, INT_MAX);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), sum);
  EXPECT_EQ(StyleOf(bar) & PBS_MARQUEE, 0);
}

// A modal loop on the window thread swallows the quit request: the close returns within its
// bound all the same, the window goes at the next tick, and the display starts and closes again
// as usual while that thread is still held. Released, the thread ends through its own loop.
TEST_F(ProgressDisplayTest, CloseWhileTheWindowThreadIsInAModalLoopReturnsWithinItsBound) {
  g_hook.Reset();
  ScopedProgressThreadTickHookForTesting modal(RunModalLoopAtFirstTick);
  HWND window = Start();
  ASSERT_EQ(WaitForSingleObject(g_hook.entered, kSelfCloseBoundMs), WAIT_OBJECT_0);
  SetProgressTotal(1000);  // the modal loop answers what is sent
  AdvanceProgress(10);
  EXPECT_EQ(SendMessageW(GetDlgItem(window, 1001), PBM_GETPOS, 0, 0), 10);
  HANDLE held = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), ProgressThreadForTesting(),
                              GetCurrentProcess(), &held, SYNCHRONIZE, FALSE, 0));

  ULONGLONG closing = GetTickCount64();
  CloseProgressDisplay();
  ULONGLONG tookMs = GetTickCount64() - closing;
  std::printf("close took %llu ms with the window thread in a modal loop\n", tookMs);
  EXPECT_GE(tookMs, 2900u);
  EXPECT_LT(tookMs, 8000u);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(WaitForSingleObject(held, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(ProgressThreadForTesting(), nullptr);
  EXPECT_FALSE(ProgressHasBar());
  AdvanceProgress(1);
  SetProgressTotal(10);

  HWND again = Start();
  ASSERT_NE(again, nullptr);
  SetProgressTotal(500);
  AdvanceProgress(50);
  EXPECT_EQ(SendMessageW(GetDlgItem(again, 1001), PBM_GETPOS, 0, 0), 50);
  closing = GetTickCount64();
  CloseProgressDisplay();
  tookMs = GetTickCount64() - closing;
  EXPECT_LT(tookMs, 1000u);
  EXPECT_FALSE(IsWindow(again));

  SetEvent(g_hook.release);
  EXPECT_EQ(WaitForSingleObject(held, kSelfCloseBoundMs), WAIT_OBJECT_0);
  CloseHandle(held);
}

TEST_F(ProgressDisplayTest, DisplayStartsAgainAfterClose) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const ULONGLONG starting = GetTickCount64();
    HWND window = Start();
    std::printf("start with the window up took %llu ms\n", GetTickCount64() - starting);
    EXPECT_TRUE(ProgressHasBar());
    StartProgressDisplay();  // already running: the same window
    EXPECT_EQ(ProgressWindowForTesting(), window);
    CloseProgressDisplay();
    EXPECT_FALSE(IsWindow(window));
  }
}

}  // namespace
