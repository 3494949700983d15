// Where sfxpack's output goes: results on standard output, one-line errors, warnings and the
// progress bar on standard error. Tests capture both streams in memory.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct Console {
  std::function<void(const std::string&)> out;  // UTF-8
  std::function<void(const std::string&)> err;  // UTF-8
  bool errIsTerminal = false;
  bool quiet = false;    // --quiet: no summaries, no progress; errors and warnings still show
  bool verbose = false;  // --verbose: each step of a command, on standard error

  void Print(const std::string& text) const;  // skipped when quiet
  void Note(const std::string& text) const;   // "sfxpack: TEXT" on standard error unless quiet
  void Step(const std::string& text) const;   // "sfxpack: TEXT" on standard error when verbose
  void PrintResult(const std::string& text) const { out(text); }
  void Error(const std::wstring& message) const;  // "sfxpack: error: ..."
  void Warning(const std::wstring& message) const;
};

// Progress of a long step. On a terminal, a one-line bar redrawn in place. Elsewhere (a CI log)
// a line of its own, "sfxpack: LABEL: 40 % (4096 of 10240 bytes, 6 s)", at most one every
// kLogInterval unless another tenth is done. Silent when quiet.
class ProgressLine {
 public:
  ProgressLine(const Console& console, std::string label);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(uint64_t done, uint64_t total);
  void Finish();  // clears the line (terminal)

  static constexpr std::chrono::seconds kLogInterval{5};

 private:
  using Clock = std::chrono::steady_clock;
  void UpdateLog(uint64_t done, uint64_t total, int permille);

  const Console& console_;
  std::string label_;
  bool active_;
  bool terminal_;
  int lastPermille_ = -1;
  Clock::time_point started_ = Clock::now();
  Clock::time_point lastLogged_;
  int lastLoggedTenth_ = 0;
  bool logged_ = false;
};
