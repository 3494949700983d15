// Test seams: a process-wide hook (a retry sleep, a launcher call, a fault to inject) that a test
// replaces for the length of a scope. The hook lives behind a function that returns a reference
// to it (`Slot`), defined in the unit that calls it; the scope puts the previous value back when
// it ends, so that seams nest. A hook read on another thread is a std::atomic, replaced with a
// store. Production code never constructs one.
#pragma once
#include <atomic>
#include <type_traits>

namespace scoped_override_detail {
template <typename T>
struct ValueOf {
  using type = T;
};
template <typename T>
struct ValueOf<std::atomic<T>> {
  using type = T;
};
}  // namespace scoped_override_detail

template <auto Slot>
class ScopedOverrideForTesting {
  using Value = typename scoped_override_detail::ValueOf<
      std::remove_reference_t<decltype(Slot())>>::type;

 public:
  explicit ScopedOverrideForTesting(Value hook) : previous_(Slot()) { Slot() = hook; }
  ~ScopedOverrideForTesting() { Slot() = previous_; }
  ScopedOverrideForTesting(const ScopedOverrideForTesting&) = delete;
  ScopedOverrideForTesting& operator=(const ScopedOverrideForTesting&) = delete;

 private:
  Value previous_;
};
