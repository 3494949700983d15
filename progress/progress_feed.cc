#include "progress/progress_feed.h"

#include <limits>

bool ProgressFeed::SetTotal(int32_t total) {
  BeginWrite();
  mode_.store(total);
  totals_.store(totals_.load() + 1);
  advances_.store(0);
  advanced_.store(0);
  return EndWrite();
}

bool ProgressFeed::Advance(int32_t delta) {
  BeginWrite();
  advances_.store(advances_.load() + 1);
  advanced_.store(advanced_.load() + delta);
  return EndWrite();
}

bool ProgressFeed::EndWrite() {
  version_.fetch_add(1);
  // After the write: a reader that cleared the request before this point either saw the write
  // or is asked again here.
  return !wakeAsked_.exchange(true);
}

// All accesses are sequentially consistent, which the version check relies on: loads that see a
// later write are followed by a version load that sees it begin.
bool ProgressFeed::Read(Snapshot& now) const {
  const uint32_t before = version_.load();
  if (before % 2 != 0) return false;
  now.mode = mode_.load();
  now.totals = totals_.load();
  now.advances = advances_.load();
  now.advanced = advanced_.load();
  return version_.load() == before;
}

void ProgressFeed::ShowOn(CProgressBar& bar) {
  wakeAsked_.store(false);  // before the read, so that a write after it asks again
  Snapshot now{};
  if (!Read(now)) return;
  if (!shown_ || now.totals != shownTotals_) {
    if (now.totals != 0) {
      bar.SetTotal(now.mode);
    } else if (now.mode == kMarquee) {
      bar.StartMarquee(kMarqueePeriodMs);
    }
    shown_ = true;
    shownTotals_ = now.totals;
    shownAdvances_ = 0;
    shownAdvanced_ = 0;
  }
  if (now.advances == shownAdvances_) return;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  const int64_t moved = now.advanced - shownAdvanced_;
  bar.Advance(static_cast<int32_t>(moved > kMax ? kMax : moved < kMin ? kMin : moved));
  shownAdvances_ = now.advances;
  shownAdvanced_ = now.advanced;
}
