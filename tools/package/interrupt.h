// Interrupting a build or a signing. While a guard lives, SIGINT and SIGTERM (Ctrl-C, Ctrl-Break
// and closing the console on Windows) end the command with kInterruptExitStatus and leave none of
// its temporary files behind. Guards nest: every living guard's files are removed.
// POSIX: the handler ends the program running under RunProgram (its whole process group),
// removes the files, says so on standard error ("sfxpack: interrupted: removed FILE, ..." and
// the note of SetInterruptNote) and ends the process at once (all async-signal-safe).
// Windows: a file still open cannot be deleted, so the handler only raises the flag that
// InterruptRequested reports; the command polls it (RunProgram too, which then ends the
// program), stops, and removes its files itself.
#pragma once
#include <initializer_list>
#include <string>

// The status a process ended by an interrupt exits with: 128 + SIGINT, as a shell reports it.
constexpr int kInterruptExitStatus = 130;

class ScopedInterruptCleanup {
 public:
  explicit ScopedInterruptCleanup(const std::wstring& partialPath)
      : ScopedInterruptCleanup({partialPath}) {}
  // At most kMaxPaths paths in all living guards; the others are left to the command itself.
  ScopedInterruptCleanup(std::initializer_list<std::wstring> paths);
  ~ScopedInterruptCleanup();
  ScopedInterruptCleanup(const ScopedInterruptCleanup&) = delete;
  ScopedInterruptCleanup& operator=(const ScopedInterruptCleanup&) = delete;

  static constexpr int kMaxPaths = 8;

 private:
  int first_ = 0;  // this guard's slots: [first_, first_ + count_)
  int count_ = 0;
};

// True once an interrupt arrived while a guard was alive (Windows; always false on POSIX,
// where the process has ended by then).
bool InterruptRequested();

// What the interrupt's line on standard error ends with after the files it removed (POSIX), as
// "; OUT left as it was"; at most 4095 bytes. Windows: unused, the command reports itself.
void SetInterruptNote(const std::string& note);

// The process group of the program RunProgram is waiting for (POSIX; 0: none), which an
// interrupt ends before the process exits.
void SetInterruptibleChild(long processGroup);
