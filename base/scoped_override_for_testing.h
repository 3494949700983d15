// Test seams: a process-wide hook (a retry sleep, a launcher call, a fault to inject) that a test
// replaces for the length of a scope. The hook lives behind a function that returns a reference
// to it, defined in the unit that calls it; the scope puts the previous value back when it ends,
// so that seams nest. Production code never constructs one.
#pragma once

template <typename Hook, Hook& (*Slot)()>
class ScopedOverrideForTesting {
 public:
  explicit ScopedOverrideForTesting(Hook hook) : previous_(Slot()) { Slot() = hook; }
  ~ScopedOverrideForTesting() { Slot() = previous_; }
  ScopedOverrideForTesting(const ScopedOverrideForTesting&) = delete;
  ScopedOverrideForTesting& operator=(const ScopedOverrideForTesting&) = delete;

 private:
  Hook previous_;
};
