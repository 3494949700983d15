// The progress window on its UI thread, in this process. The window exists under Wine's null
// display driver too, so geometry, styles and the bar's control state are read back directly.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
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

TEST_F(ProgressDisplayTest, UiThreadThatDoesNotEndIsTerminatedAfterThreeSeconds) {
  ScopedProgressThreadExitHook hang([] { Sleep(INFINITE); });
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
  // Whether the window of a terminated thread goes at once is the platform's business (Windows
  // destroys it with the thread, Wine keeps it until the process ends); the bar is gone either
  // way and nothing reaches the dead thread any more.
  AdvanceProgress(1);
  SetProgressTotal(10);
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
