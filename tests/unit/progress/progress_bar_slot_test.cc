#include "progress/progress_bar_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "unit/progress/fake_progress_control.h"

namespace {

using Calls = std::vector<std::string>;

void NoWait() {}

std::unique_ptr<CProgressBar> MakeBar(ControlLog& log) {
  return std::make_unique<CProgressBar>(std::make_unique<FakeProgressControl>(log));
}

TEST(ProgressBarSlot, WithoutABarOnlyTheTotalIsRecorded) {
  ProgressBarSlot slot;
  EXPECT_FALSE(slot.HasBar());
  slot.SetTotal(5000);
  slot.Advance(100);
  EXPECT_EQ(slot.Mode(NoWait), 5000);
  EXPECT_FALSE(slot.HasBar());
  EXPECT_EQ(slot.Remove(NoWait), nullptr);
}

// A bar created after the total was recorded starts at that total instead of the marquee.
TEST(ProgressBarSlot, InstalledBarTakesTheRecordedMode) {
  struct Case {
    const char* name;
    int32_t mode;
    Calls calls;
    int32_t maximum;
  };
  const Case cases[] = {
      {"marquee", ProgressBarSlot::kMarquee, {"style+", "marquee+100"}, 100},
      {"total recorded first", 5000, {"range5000", "pos0"}, 5000},
      {"no bar asked for", ProgressBarSlot::kNoBar, {}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressBarSlot slot;
    slot.ResetMode(c.mode);
    ControlLog log;
    slot.Install(MakeBar(log), NoWait);
    EXPECT_TRUE(slot.HasBar());
    EXPECT_EQ(log.calls, c.calls);
    std::unique_ptr<CProgressBar> bar = slot.Remove(NoWait);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), c.maximum);
  }
}

TEST(ProgressBarSlot, DrivesTheInstalledBarUntilItIsRemoved) {
  ProgressBarSlot slot;
  slot.ResetMode(ProgressBarSlot::kMarquee);
  ControlLog log;
  slot.Install(MakeBar(log), NoWait);
  log.calls.clear();

  slot.SetTotal(1000);
  slot.Advance(300);
  slot.Advance(200);
  EXPECT_EQ(log.calls, (Calls{"range1000", "style-", "marquee-0", "pos0", "pos300", "pos500"}));

  std::unique_ptr<CProgressBar> bar = slot.Remove(NoWait);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->position(), 500);
  EXPECT_FALSE(slot.HasBar());
  log.calls.clear();
  slot.Advance(10);
  slot.SetTotal(7);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(slot.Mode(NoWait), 7);
}

TEST(ProgressBarSlot, InstallingNothingLeavesNoBar) {
  ProgressBarSlot slot;
  slot.ResetMode(ProgressBarSlot::kMarquee);
  slot.Install(nullptr, NoWait);
  EXPECT_FALSE(slot.HasBar());
  slot.Advance(1);
}

// Stands in for the UI thread's queue of sent messages: a control call from another thread
// blocks until the UI thread answers, as a cross-thread SendMessage does; once the UI thread is
// gone, calls return at once.
class SentMessages {
 public:
  void Send() {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ticket = ++sent_;
    answered_cv_.wait(lock, [&] { return gone_ || answered_ >= ticket; });
  }
  void Answer() {
    std::lock_guard<std::mutex> lock(mutex_);
    answered_ = sent_;
    answered_cv_.notify_all();
  }
  void Gone() {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
    answered_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable answered_cv_;
  uint64_t sent_ = 0;
  uint64_t answered_ = 0;
  bool gone_ = false;
};

SentMessages* g_messages = nullptr;
std::atomic<uint64_t> g_sentCalls{0};
thread_local bool t_onUiThread = false;

void AnswerWhileWaiting() {
  g_messages->Answer();
  std::this_thread::yield();
}

// A control owned by the UI thread: other threads reach it only through its queue. Its state is
// touched by both threads, so the sanitizers see any access the lock does not cover.
class UiThreadControl : public ProgressControl {
 public:
  bool HasMarqueeStyle() override {
    Touch();
    return style_;
  }
  void SetMarqueeStyle(bool on) override {
    Touch();
    style_ = on;
  }
  void SetMarquee(bool, uint32_t) override { Touch(); }
  void SetRange(int32_t maximum) override {
    Touch();
    maximum_ = maximum;
  }
  void SetPosition(int32_t position) override {
    Touch();
    position_ = position;
  }

 private:
  void Touch() {
    if (!t_onUiThread) {
      g_sentCalls.fetch_add(1);
      g_messages->Send();
    }
    ++calls_;
  }
  bool style_ = false;
  int32_t maximum_ = 0;
  int32_t position_ = 0;
  uint64_t calls_ = 0;
};

// The main thread hammers the bar while the UI thread creates and destroys it over and over.
// Neither thread may deadlock (the main thread holds the lock while it waits for the UI thread),
// and no bar may be used after the UI thread destroyed it.
TEST(ProgressBarSlot, MainThreadHammeringWhileTheUiThreadReplacesTheBar) {
  SentMessages messages;
  g_messages = &messages;
  ProgressBarSlot slot;
  slot.ResetMode(ProgressBarSlot::kMarquee);
  constexpr int kCycles = 2000;
  std::atomic<bool> uiDone{false};
  std::atomic<int> cycles{0};

  std::thread ui([&] {
    t_onUiThread = true;
    for (int i = 0; i < kCycles; ++i) {
      slot.Install(std::make_unique<CProgressBar>(std::make_unique<UiThreadControl>()),
                   AnswerWhileWaiting);
      // The message loop, until the main thread is using this bar (bounded, should it stall).
      const uint64_t before = g_sentCalls.load();
      for (int spin = 0; spin < 10000 && g_sentCalls.load() < before + 2; ++spin) {
        messages.Answer();
        std::this_thread::yield();
      }
      std::unique_ptr<CProgressBar> bar = slot.Remove(AnswerWhileWaiting);
      EXPECT_NE(bar, nullptr);
      bar.reset();
      cycles.fetch_add(1);
    }
    messages.Gone();
    uiDone.store(true);
  });
  int64_t calls = 0;
  while (!uiDone.load()) {
    slot.SetTotal(1 << 20);
    for (int i = 0; i < 8; ++i) {
      if (slot.HasBar()) slot.Advance(4096);
    }
    ++calls;
  }
  ui.join();
  g_messages = nullptr;
  EXPECT_EQ(cycles.load(), kCycles);
  EXPECT_GT(calls, 0);
  EXPECT_GT(g_sentCalls.load(), uint64_t{kCycles});  // the bars were really used
  EXPECT_FALSE(slot.HasBar());
}

}  // namespace
