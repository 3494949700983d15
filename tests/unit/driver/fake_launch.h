// A stand-in for the launch's system calls (driver/launch_calls.h): no process is started, a
// "process" is an event handle, and each call answers as the test's script says. Lets the
// launcher's failures and the run-again loop be tested without Wine's process timing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/launch_calls.h"

namespace fake_launch {

struct Script {
  std::vector<uint32_t> exitCodes = {0};  // one per start; the last repeats
  uint32_t resumeError = 0;               // non-zero: ResumeThread fails with this error
  uint32_t waitError = 0;                 // non-zero: the wait fails (WAIT_FAILED) with it
  int throwAtStart = -1;                  // this start (0-based) throws std::bad_alloc
  bool keepProgram = false;  // the program marks its file read-only, so it outlives the run
};

struct Seen {
  std::vector<std::wstring> programs;
  std::vector<std::wstring> commandLines;
  std::vector<uint32_t> terminatedWith;
  int exitCodeReads = 0;
};

// Installs the fake for its lifetime, with a fresh record of what it saw.
class ScopedFakeLaunch {
 public:
  explicit ScopedFakeLaunch(const Script& script);
  const Seen& seen() const;

 private:
  ScopedLaunchCallsForTesting calls_;
};

}  // namespace fake_launch
