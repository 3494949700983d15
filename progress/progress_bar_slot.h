// The display's progress mode and its bar object behind one lock. The bar is installed and
// removed by the thread that owns the window (the UI thread) and used by the main thread, which
// sets the total and advances the bar while the UI thread may be destroying the window.
//
// The main thread holds the lock while the bar talks to its control, and on Windows that talk is
// a synchronous message that only the UI thread can answer. So the UI thread never blocks on the
// lock: it retries and runs `waitStep` between attempts, which must answer the messages other
// threads are sending to it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "progress/progress_bar.h"

class ProgressBarSlot {
 public:
  // Progress modes: no bar, a bar in marquee mode; any other value is the total in bytes.
  static constexpr int32_t kNoBar = 0;
  static constexpr int32_t kMarquee = -1;
  static constexpr uint32_t kMarqueePeriodMs = 100;

  using WaitStep = void (*)();

  // Main thread, before the UI thread starts. Records the mode.
  void ResetMode(int32_t mode);
  // Any thread; the UI thread passes its wait step.
  int32_t Mode(WaitStep waitStep);

  // Main thread. Records the total as the mode, also without a bar; with a bar, switches it to
  // a determinate range of 0..total at position 0.
  void SetTotal(int32_t total);
  // Main thread. Moves the bar by `delta` bytes; nothing without a bar.
  void Advance(int32_t delta);
  bool HasBar();

  // UI thread. Installs `bar` and brings it to the recorded mode: marquee while the mode is
  // kMarquee, otherwise the range of a total recorded before the bar existed.
  void Install(std::unique_ptr<CProgressBar> bar, WaitStep waitStep);
  // UI thread, or any thread once the UI thread has ended. Takes the bar out; the caller
  // destroys it outside the lock. Null when there was none.
  std::unique_ptr<CProgressBar> Remove(WaitStep waitStep);

 private:
  // The owner thread's way in: never blocks, answers while it waits.
  std::unique_lock<std::mutex> LockAnswering(WaitStep waitStep);
  // The main thread's way in: lets a waiting owner thread go first.
  std::unique_lock<std::mutex> LockAfterOwner();

  std::mutex mutex_;
  std::atomic<bool> ownerWaiting_{false};
  int32_t mode_ = kNoBar;
  std::unique_ptr<CProgressBar> bar_;
};
