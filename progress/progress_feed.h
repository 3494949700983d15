// What the main thread hands to the thread that owns the bar: the progress mode and the bytes
// advanced since the last total. The two threads share nothing else and never wait for each
// other: the writer stores atomics, and the reader, which alone drives the bar, shows what it
// finds whenever it is woken or its timer ticks. Portable, so that the hand-off is exercised
// natively under the sanitizers.
#pragma once
#include <atomic>
#include <cstdint>

#include "progress/progress_bar.h"

class ProgressFeed {
 public:
  // Progress modes: no bar, a bar in marquee mode; after a total, the total in bytes.
  static constexpr int32_t kNoBar = 0;
  static constexpr int32_t kMarquee = -1;
  static constexpr uint32_t kMarqueePeriodMs = 100;

  explicit ProgressFeed(int32_t mode) : mode_(mode) {}
  ProgressFeed(const ProgressFeed&) = delete;
  ProgressFeed& operator=(const ProgressFeed&) = delete;

  // Writer side: one thread at a time (the main thread). Each returns true when the reader has
  // to be woken, that is when it has not been asked since it last read; so a writer that only
  // wakes it on true keeps at most one wake-up in flight however fast it writes.
  //
  // The total becomes the mode; the bar goes to a range of 0..total at position 0, and the
  // advances written before it no longer count.
  bool SetTotal(int32_t total);
  // Adds `delta` bytes. Advances that reach the bar together move it by their sum, saturated at
  // the limits of a signed 32-bit position; one of 0 still ends a running marquee.
  bool Advance(int32_t delta);

  // Reader side: one thread, and one bar for the feed's lifetime.
  int32_t Mode() const { return mode_.load(); }
  // Brings `bar` to what has been written: the marquee or the total on the first call, then
  // every total and advance since the last call. While a write is under way it leaves the bar
  // as it is; that write's wake-up, or the next call, shows it.
  void ShowOn(CProgressBar& bar);

 private:
  struct Snapshot {
    int32_t mode;
    uint32_t totals;
    uint32_t advances;
    int64_t advanced;
  };
  void BeginWrite() { version_.fetch_add(1); }
  bool EndWrite();
  bool Read(Snapshot& now) const;

  // Written by the writer only; `version_` is odd while a write is under way, so a reader that
  // sees the same even value before and after its loads has a consistent snapshot.
  std::atomic<uint32_t> version_{0};
  std::atomic<int32_t> mode_;
  std::atomic<uint32_t> totals_{0};    // totals set so far
  std::atomic<uint32_t> advances_{0};  // advances since the last total
  std::atomic<int64_t> advanced_{0};   // their sum
  // Set by the writer that asks for a wake-up, cleared by the reader before it reads.
  std::atomic<bool> wakeAsked_{false};

  // The reader's own: what the bar shows.
  bool shown_ = false;
  uint32_t shownTotals_ = 0;
  uint32_t shownAdvances_ = 0;
  int64_t shownAdvanced_ = 0;
};
