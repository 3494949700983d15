#include "progress/progress_bar_slot.h"

#include <thread>
#include <utility>

void ProgressBarSlot::ResetMode(int32_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
}

int32_t ProgressBarSlot::Mode(WaitStep waitStep) {
  std::unique_lock<std::mutex> lock = LockAnswering(waitStep);
  return mode_;
}

void ProgressBarSlot::SetTotal(int32_t total) {
  std::unique_lock<std::mutex> lock = LockAfterOwner();
  mode_ = total;
  if (bar_) bar_->SetTotal(total);
}

void ProgressBarSlot::Advance(int32_t delta) {
  std::unique_lock<std::mutex> lock = LockAfterOwner();
  if (bar_) bar_->Advance(delta);
}

bool ProgressBarSlot::HasBar() {
  std::unique_lock<std::mutex> lock = LockAfterOwner();
  return bar_ != nullptr;
}

void ProgressBarSlot::Install(std::unique_ptr<CProgressBar> bar, WaitStep waitStep) {
  std::unique_lock<std::mutex> lock = LockAnswering(waitStep);
  bar_ = std::move(bar);
  if (!bar_) return;
  if (mode_ == kMarquee) {
    bar_->StartMarquee(kMarqueePeriodMs);
  } else if (mode_ != kNoBar) {
    bar_->SetTotal(mode_);
  }
}

std::unique_ptr<CProgressBar> ProgressBarSlot::Remove(WaitStep waitStep) {
  std::unique_lock<std::mutex> lock = LockAnswering(waitStep);
  return std::move(bar_);
}

std::unique_lock<std::mutex> ProgressBarSlot::LockAnswering(WaitStep waitStep) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) return lock;
  ownerWaiting_.store(true);
  while (!lock.try_lock()) waitStep();
  ownerWaiting_.store(false);
  return lock;
}

std::unique_lock<std::mutex> ProgressBarSlot::LockAfterOwner() {
  // A main thread that advances in a tight loop would otherwise keep winning the lock.
  while (ownerWaiting_.load()) std::this_thread::yield();
  return std::unique_lock<std::mutex>(mutex_);
}
