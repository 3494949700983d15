#include "progress/progress_bar.h"

#include <limits>
#include <utility>

CProgressBar::CProgressBar(std::unique_ptr<ProgressControl> control)
    : control_(std::move(control)) {}

CProgressBar::~CProgressBar() = default;

void CProgressBar::StartMarquee(uint32_t periodMs) {
  flags_ |= kMarqueeRunning;
  if (control_->HasMarqueeStyle()) return;
  control_->SetMarqueeStyle(true);
  control_->SetMarquee(true, periodMs);
}

void CProgressBar::StopMarquee() {
  flags_ &= ~kMarqueeRunning;
  if (!control_->HasMarqueeStyle()) return;
  control_->SetMarqueeStyle(false);
  control_->SetMarquee(false, 0);
}

void CProgressBar::SetTotal(int32_t total) {
  maximum_ = total;
  control_->SetRange(total);
  StopMarquee();
  position_ = 0;
  control_->SetPosition(0);
}

void CProgressBar::Advance(int32_t delta) {
  StopMarquee();
  // Entry lengths of a package beyond 2 GiB would overflow a plain sum.
  const int64_t moved = int64_t{position_} + delta;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  position_ = static_cast<int32_t>(moved > kMax ? kMax : moved < kMin ? kMin : moved);
  control_->SetPosition(position_);
}
