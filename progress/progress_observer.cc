#include "progress/progress_observer.h"

#include "progress/progress.h"

namespace {
ProgressObserver* g_observer = nullptr;
int32_t g_total = 0;
}  // namespace

ScopedProgressObserver::ScopedProgressObserver(ProgressObserver observer)
    : previous_(g_observer), current_(std::move(observer)) {
  g_observer = &current_;
}

ScopedProgressObserver::~ScopedProgressObserver() { g_observer = previous_; }

int32_t RecordedProgressTotal() { return g_total; }

void SetProgressTotal(int32_t total) {
  g_total = total;
  if (g_observer && g_observer->onTotal) g_observer->onTotal(total);
}

void AdvanceProgress(int32_t delta) {
  if (g_observer && g_observer->hasBar && g_observer->onAdvance) g_observer->onAdvance(delta);
}

bool ProgressHasBar() { return g_observer != nullptr && g_observer->hasBar; }

void CloseProgressDisplay() {}
