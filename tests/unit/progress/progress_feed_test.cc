#include "progress/progress_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "unit/progress/fake_progress_control.h"

namespace {

using Calls = std::vector<std::string>;

std::unique_ptr<CProgressBar> MakeBar(ControlLog& log) {
  return std::make_unique<CProgressBar>(std::make_unique<FakeProgressControl>(log));
}

// What the window thread does with what the main thread wrote, read in one go: the bar's first
// showing takes the mode, every total restarts it, and advances count only after the last total.
TEST(ProgressFeed, ShowsWhatWasWrittenSinceTheLastShowing) {
  struct Case {
    const char* name;
    int32_t mode;
    void (*write)(ProgressFeed&);
    Calls calls;
    int32_t maximum;
    int32_t position;
  };
  const Case cases[] = {
      {"marquee", ProgressFeed::kMarquee, [](ProgressFeed&) {}, {"style+", "marquee+100"}, 100, 0},
      {"no bar asked for", ProgressFeed::kNoBar, [](ProgressFeed&) {}, {}, 100, 0},
      {"total written before the first showing", ProgressFeed::kMarquee,
       [](ProgressFeed& f) { f.SetTotal(5000); },
       {"range5000", "pos0"}, 5000, 0},
      {"advances before a total are dropped by it", ProgressFeed::kMarquee,
       [](ProgressFeed& f) {
         f.Advance(700);
         f.SetTotal(1000);
         f.Advance(300);
         f.Advance(200);
       },
       {"range1000", "pos0", "pos500"}, 1000, 500},
      {"the latest of several totals", ProgressFeed::kMarquee,
       [](ProgressFeed& f) {
         f.SetTotal(10);
         f.Advance(5);
         f.SetTotal(-1);  // a total, not the marquee: the sum of the lengths may wrap
       },
       {"range-1", "pos0"}, -1, 0},
      {"an advance of nothing still ends the marquee", ProgressFeed::kMarquee,
       [](ProgressFeed& f) { f.Advance(0); },
       {"style+", "marquee+100", "style-", "marquee-0", "pos0"}, 100, 0},
      {"a sum past the signed limit saturates", ProgressFeed::kMarquee,
       [](ProgressFeed& f) {
         f.SetTotal(INT_MAX);
         for (int i = 0; i < 3; ++i) f.Advance(INT_MAX);
       },
       {"range2147483647", "pos0", "pos2147483647"}, INT_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressFeed feed(c.mode);
    c.write(feed);
    ControlLog log;
    auto bar = MakeBar(log);
    feed.ShowOn(*bar);
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(bar->maximum(), c.maximum);
    EXPECT_EQ(bar->position(), c.position);
    log.calls.clear();
    feed.ShowOn(*bar);  // nothing new
    EXPECT_TRUE(log.calls.empty());
  }
}

TEST(ProgressFeed, FollowsTotalsAndAdvancesAcrossShowings) {
  ProgressFeed feed(ProgressFeed::kMarquee);
  ControlLog log;
  auto bar = MakeBar(log);
  feed.ShowOn(*bar);
  log.calls.clear();

  feed.SetTotal(1000);
  feed.ShowOn(*bar);
  feed.Advance(300);
  feed.ShowOn(*bar);
  feed.Advance(200);
  feed.Advance(100);
  feed.ShowOn(*bar);
  EXPECT_EQ(log.calls, (Calls{"range1000", "style-", "marquee-0", "pos0", "pos300", "pos600"}));
  feed.SetTotal(50);
  feed.ShowOn(*bar);
  EXPECT_EQ(bar->maximum(), 50);
  EXPECT_EQ(bar->position(), 0);
  EXPECT_EQ(feed.Mode(), 50);
}

// The writer asks for a wake-up only when the reader has read everything asked for before, so
// however fast it writes, at most one wake-up is on its way.
TEST(ProgressFeed, AsksForOneWakeUpUntilTheReaderHasRead) {
  ProgressFeed feed(ProgressFeed::kMarquee);
  ControlLog log;
  auto bar = MakeBar(log);
  EXPECT_TRUE(feed.SetTotal(100));
  EXPECT_FALSE(feed.Advance(1));
  EXPECT_FALSE(feed.SetTotal(200));
  feed.ShowOn(*bar);
  EXPECT_TRUE(feed.Advance(1));
  EXPECT_FALSE(feed.Advance(1));
  feed.ShowOn(*bar);
  feed.ShowOn(*bar);
  EXPECT_TRUE(feed.Advance(1));
  feed.ShowOn(*bar);
  EXPECT_EQ(bar->position(), 3);
}

// A control that counts the positions it was given; its state belongs to the reading thread,
// so the sanitizers see any call from the writing thread.
class CountingControl : public ProgressControl {
 public:
  bool HasMarqueeStyle() override { return style_; }
  void SetMarqueeStyle(bool on) override { style_ = on; }
  void SetMarquee(bool, uint32_t) override {}
  void SetRange(int32_t) override {}
  void SetPosition(int32_t) override { ++positions_; }
  int64_t positions() const { return positions_; }

 private:
  bool style_ = false;
  int64_t positions_ = 0;
};

// The main thread writes far faster than the window thread reads, and the reader reads only
// when woken (no timer here). Once every wake-up asked for has been answered, the bar stands
// exactly at the sum written: no advance is lost or counted twice, and the last one is never
// left without a wake-up.
TEST(ProgressFeed, AdvancesWrittenFasterThanTheyAreReadAddUpExactly) {
  ProgressFeed feed(ProgressFeed::kMarquee);
  auto control = std::make_unique<CountingControl>();
  const CountingControl* counting = control.get();
  CProgressBar bar(std::move(control));
  constexpr int kAdvances = 200000;
  std::atomic<int> wakeUps{0};
  std::atomic<bool> written{false};
  std::atomic<bool> reading{false};

  std::thread reader([&] {
    reading.store(true);
    int answered = 0;
    for (;;) {
      if (answered < wakeUps.load()) {
        ++answered;
        feed.ShowOn(bar);
      } else if (written.load() && answered == wakeUps.load()) {
        break;
      }
    }
  });
  while (!reading.load()) std::this_thread::yield();  // both run at once from here
  if (feed.SetTotal(INT_MAX)) wakeUps.fetch_add(1);
  int64_t sum = 0;
  for (int i = 0; i < kAdvances; ++i) {
    const int32_t delta = i % 97;
    sum += delta;
    if (feed.Advance(delta)) wakeUps.fetch_add(1);
  }
  written.store(true);
  reader.join();

  EXPECT_EQ(bar.position(), sum);
  EXPECT_EQ(bar.maximum(), INT_MAX);
  std::printf("%d advances, %d wake-ups, %lld positions shown\n", kAdvances, wakeUps.load(),
              static_cast<long long>(counting->positions()));
}

}  // namespace
