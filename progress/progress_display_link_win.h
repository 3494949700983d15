// What the main thread and one display's window thread share, and nothing more: the feed the
// main thread writes, the window and bar flags the window thread publishes, the close request
// and two events. The window, its controls and the bar object belong to the window thread alone.
//
// Each start of the display makes a new link with two owners, the main thread and the window
// thread; whichever lets go last frees it. So a window thread that the main thread stopped
// waiting for keeps a valid link, and a later display never shares one with it.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>

#include "base/scoped_handle_win.h"
#include "progress/progress_feed.h"

// Sent to the window when the feed has something new; it answers by showing the feed on its bar.
constexpr UINT kShowProgressMessage = WM_APP + 1;

class DisplayLink {
 public:
  DisplayLink() = default;
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  // One of the two owners lets go.
  void Release() {
    if (owners_.fetch_sub(1) == 1) delete this;
  }

  ProgressFeed feed{ProgressFeed::kMarquee};
  std::atomic<HWND> window{nullptr};  // the window thread's window while it exists
  std::atomic<bool> hasBar{false};    // the window thread has a bar object
  std::atomic<bool> closeAsked{false};
  ScopedHandle ready;  // set by the window thread once its window is up or has failed
  // The named foreground event, opened by the main thread before the window thread starts and
  // used (and closed with the window) by the window thread alone from then on.
  ScopedHandle foregroundEvent;

 private:
  ~DisplayLink() = default;
  std::atomic<int> owners_{2};
};

struct ReleaseDisplayLink {
  void operator()(DisplayLink* link) const { link->Release(); }
};
// One owner's share of a link.
using DisplayLinkRef = std::unique_ptr<DisplayLink, ReleaseDisplayLink>;

// The window thread's procedure; `parameter` is the thread's share of a DisplayLink.
DWORD WINAPI ProgressThreadProc(LPVOID parameter);
