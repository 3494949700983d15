// The progress display seen from the main thread: it starts the window thread, hands totals and
// advances over through the link's feed, and asks the thread to close. It never touches the
// window's state and holds no lock; the only waits are bounded (the start-up handshake, the
// hand-over of a total, the close).
#include <windows.h>

#include <new>

#include "progress/progress.h"
#include "progress/progress_display_link_win.h"
#include "progress/progress_display_testing.h"
#include "progress/progress_window.h"

namespace {

constexpr wchar_t kForegroundEventName[] = L"qvrSetupIsForeground";

constexpr DWORD kStartWaitMs = 3000;
constexpr DWORD kTotalWaitMs = 1000;
constexpr DWORD kCloseWaitMs = 3000;

// The main thread's own: its share of the running display's link and the window thread.
struct MainThreadSide {
  DisplayLinkRef link;
  ScopedHandle thread;
  DWORD threadId = 0;
};

MainThreadSide g_display;

}  // namespace

uint32_t StartProgressDisplay() {
  if (g_display.link) return 0;  // already running
  DisplayLink* link = new (std::nothrow) DisplayLink;
  if (!link) return 0;
  // Opens the event when another process created it first, in whatever state it is. Created
  // before the thread so that the first timer tick already finds it.
  link->foregroundEvent = ScopedHandle(CreateEventW(nullptr, TRUE, FALSE, kForegroundEventName));
  link->ready = ScopedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  g_display.link.reset(link);
  // The second share goes to the thread; without a thread it is given up here.
  HANDLE thread = CreateThread(nullptr, 0, ProgressThreadProc, link, 0, &g_display.threadId);
  if (!thread) {
    link->Release();
    g_display.link.reset();
    g_display.threadId = 0;
    return 0;
  }
  g_display.thread = ScopedHandle(thread);
  // Handshake: return once the window is up (or has failed, or the thread has ended), so that
  // a quit request always finds the thread's queue. A total set before the window exists is
  // shown when the bar is created, so the bounded wait loses nothing.
  if (link->ready.valid()) {
    const HANDLE waits[] = {link->ready.get(), thread};
    WaitForMultipleObjects(2, waits, FALSE, kStartWaitMs);
  }
  return 0;
}

void CloseProgressDisplay() {
  if (!g_display.link) return;
  // The request is read at the thread's next tick too, should the quit message not reach its
  // loop (a modal loop on that thread may swallow it).
  g_display.link->closeAsked.store(true);
  PostThreadMessageW(g_display.threadId, WM_QUIT, 0, 0);
  // A thread that has not ended by now is left running rather than forced to end: it may hold
  // a lock of the process (the heap's, the window manager's) that forcing it would leave held.
  // Leaving it is safe because it shares nothing with the main thread but its own share of the
  // link: the main thread lets go of its share here and never reaches that thread's window, bar
  // or events again, and a later start makes a new link. The thread ends by itself once it
  // runs again (its next tick sees the request), or with the process, which ends soon after.
  WaitForSingleObject(g_display.thread.get(), kCloseWaitMs);
  g_display.thread.Reset();
  g_display.threadId = 0;
  g_display.link.reset();
}

void SetProgressTotal(int32_t total) {
  if (!g_display.link) return;
  DisplayLink& link = *g_display.link;
  link.feed.SetTotal(total);
  // The window shows a new range before the call returns, as it did when the main thread drove
  // the control itself; a thread that does not answer costs one bounded wait, never a hang.
  if (HWND window = link.window.load()) {
    SendMessageTimeoutW(window, kShowProgressMessage, 0, 0, SMTO_ABORTIFHUNG, kTotalWaitMs,
                        nullptr);
  }
}

void AdvanceProgress(int32_t delta) {
  if (!g_display.link) return;
  DisplayLink& link = *g_display.link;
  // Never waits: the wake-up is queued among the messages sent to the window thread, so it is
  // answered before anything sent to that thread afterwards.
  if (link.feed.Advance(delta)) {
    if (HWND window = link.window.load()) {
      SendNotifyMessageW(window, kShowProgressMessage, 0, 0);
    }
  }
}

bool ProgressHasBar() { return g_display.link && g_display.link->hasBar.load(); }

HWND ProgressWindowForTesting() {
  return g_display.link ? g_display.link->window.load() : nullptr;
}

HANDLE ProgressThreadForTesting() { return g_display.thread.get(); }
