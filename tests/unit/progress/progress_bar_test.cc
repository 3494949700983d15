/*
 * Tests CProgressBar through a FakeProgressControl whose log records every call the bar makes. A
 * new bar sits at 0 of 100 with no flags and makes no calls. StartMarquee and StopMarquee set or
 * clear kMarqueeRunning but restyle the control only when its style differs. SetTotal and Advance
 * each end a running marquee before setting range or position. Advance adds each delta, clamping
 * at the int32 limits.
 */
#include "progress/progress_bar.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "unit/progress/fake_progress_control.h"

namespace {

using Calls = std::vector<std::string>;
// Extremes for the saturation cases: kMax - 5 plus 10 must stay at kMax, and kMin + 1 minus 5 must
// stay at kMin, not wrap.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

std::unique_ptr<CProgressBar> MakeBar(ControlLog& log) {
  return std::make_unique<CProgressBar>(std::make_unique<FakeProgressControl>(log));
}

TEST(ProgressBar, StartsAtZeroOfAHundredWithoutMarquee) {
  ControlLog log;
  auto bar = MakeBar(log);
  EXPECT_EQ(bar->position(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->flags(), 0u);
  EXPECT_TRUE(log.calls.empty());
}

// The flag follows the request; the control is touched only when its style has to change.
TEST(ProgressBar, MarqueeTouchesTheControlOnlyWhenItsStyleChanges) {
  struct Case {
    const char* name;
    bool styleBefore;
    bool start;
    Calls calls;
    bool styleAfter;
  };
  const Case cases[] = {
      {"start on a plain bar", false, true, {"style+", "marquee+100"}, true},
      {"start on a marquee bar", true, true, {}, true},
      {"stop on a marquee bar", true, false, {"style-", "marquee-0"}, false},
      {"stop on a plain bar", false, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlLog log;
    // The fake answers HasMarqueeStyle from this value, which decides whether the bar calls the
    // control at all.
    log.marqueeStyle = c.styleBefore;
    auto bar = MakeBar(log);
    if (c.start) {
      bar->StartMarquee(100);
    } else {
      bar->StopMarquee();
    }
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(log.marqueeStyle, c.styleAfter);
    EXPECT_EQ(bar->flags() & CProgressBar::kMarqueeRunning,
              c.start ? CProgressBar::kMarqueeRunning : 0u);
  }
}

TEST(ProgressBar, TotalStopsTheMarqueeAndRestartsAtZero) {
  ControlLog log;
  auto bar = MakeBar(log);
  // Moves to 700 first, so the later pos0 shows that a total restarts the count.
  bar->Advance(700);
  bar->StartMarquee(100);
  log.calls.clear();

  bar->SetTotal(1000000);
  EXPECT_EQ(log.calls, (Calls{"range1000000", "style-", "marquee-0", "pos0"}));
  EXPECT_EQ(bar->maximum(), 1000000);
  EXPECT_EQ(bar->position(), 0);
  EXPECT_EQ(bar->flags(), 0u);
}

TEST(ProgressBar, AdvanceMovesByEachDeltaAndSaturates) {
  struct Case {
    int32_t start;
    int32_t delta;
    int32_t expected;
  };
  const Case cases[] = {
      {0, 4096, 4096},  {4096, 0, 4096},         {100, -30, 70},
      {kMax - 5, 10, kMax}, {kMax, kMax, kMax}, {kMin + 1, -5, kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.delta);
    ControlLog log;
    auto bar = MakeBar(log);
    bar->Advance(c.start);
    // Cleared after the start is set, so only the one SetPosition for the delta is checked,
    // carrying the clamped value.
    log.calls.clear();
    bar->Advance(c.delta);
    EXPECT_EQ(bar->position(), c.expected);
    EXPECT_EQ(log.calls, (Calls{"pos" + std::to_string(c.expected)}));
  }
}

TEST(ProgressBar, AdvanceEndsARunningMarquee) {
  ControlLog log;
  auto bar = MakeBar(log);
  bar->StartMarquee(100);
  log.calls.clear();
  bar->Advance(12);
  EXPECT_EQ(log.calls, (Calls{"style-", "marquee-0", "pos12"}));
  EXPECT_EQ(bar->flags(), 0u);
}

}  // namespace
