// The portable progress backend: records the total and forwards every call to an observer, so
// tests can record the calls and a console tool can draw its own bar.
#pragma once
#include <cstdint>
#include <functional>

struct ProgressObserver {
  std::function<void(int32_t total)> onTotal;
  std::function<void(int32_t delta)> onAdvance;
  bool hasBar = true;  // what ProgressHasBar reports while this observer is installed
};

// Installs `observer` for the lifetime of the guard and restores the previous one afterwards.
class ScopedProgressObserver {
 public:
  explicit ScopedProgressObserver(ProgressObserver observer);
  ~ScopedProgressObserver();
  ScopedProgressObserver(const ScopedProgressObserver&) = delete;
  ScopedProgressObserver& operator=(const ScopedProgressObserver&) = delete;

 private:
  ProgressObserver* previous_;
  ProgressObserver current_;
};

// The last total recorded by SetProgressTotal (0 before any).
int32_t RecordedProgressTotal();
