// Where sfxpack's output goes: results on standard output, one-line errors, warnings and the
// progress bar on standard error. Tests capture both streams in memory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct Console {
  std::function<void(const std::string&)> out;  // UTF-8
  std::function<void(const std::string&)> err;  // UTF-8
  bool errIsTerminal = false;
  bool quiet = false;  // --quiet: no summaries, no progress; errors and warnings still show

  void Print(const std::string& text) const;  // skipped when quiet
  void PrintResult(const std::string& text) const { out(text); }
  void Error(const std::wstring& message) const;  // "sfxpack: error: ..."
  void Warning(const std::wstring& message) const;
};

// A one-line bar redrawn in place on a terminal; silent elsewhere and when quiet.
class ProgressLine {
 public:
  ProgressLine(const Console& console, std::string label);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(uint64_t done, uint64_t total);
  void Finish();  // clears the line

 private:
  const Console& console_;
  std::string label_;
  bool active_;
  int lastPermille_ = -1;
};
