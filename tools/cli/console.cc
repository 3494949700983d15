/*
 * Implements the console's output helpers, the progress display, and the wiring of both streams to
 * the process. Print, Note and Step are silenced by quiet, and Step also needs verbose. Error and
 * Warning always write. A ProgressLine is silent from construction when the console is quiet.
 * Otherwise it redraws a bar in place on a terminal, or writes throttled log lines elsewhere.
 * Finish clears a drawn bar and is also run by the destructor. RunSfxpackOnStandardStreams fills a
 * Console with stdout and stderr writers before handing it to RunSfxpack.
 */
#include "tools/cli/console.h"

#include <algorithm>
#include <cstdio>

#include "tools/cli/commands.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

void Console::Print(const std::string& text) const {
  if (!quiet) out(text);
}

void Console::Note(const std::string& text) const {
  if (!quiet) err("sfxpack: " + text + "\n");
}

void Console::Step(const std::string& text) const {
  if (verbose && !quiet) err("sfxpack: " + text + "\n");
}

void Console::Error(const std::wstring& message) const {
  err("sfxpack: error: " + WideToUtf8(message) + "\n");
}

void Console::Warning(const std::wstring& message) const {
  err("sfxpack: warning: " + WideToUtf8(message) + "\n");
}

ProgressLine::ProgressLine(const Console& console, std::string label)
    : console_(console),
      label_(std::move(label)),
      active_(!console.quiet),
      terminal_(console.errIsTerminal) {}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Update(uint64_t done, uint64_t total) {
  if (!active_) return;
  // A zero total counts as finished; done is clamped to total so the value never passes 1000.
  // Example: 4096 of 10240 bytes gives 4096000 / 10240 = 409.
  const int permille = total == 0 ? 1000 : static_cast<int>(std::min<uint64_t>(done, total) * 1000 / total);
  // Redraws and log lines happen only when the permille changes, so frequent calls with the same
  // progress cost nothing.
  if (permille == lastPermille_) return;
  lastPermille_ = permille;
  if (!terminal_) {
    UpdateLog(done, total, permille);
    return;
  }
  constexpr int kWidth = 30;
  // Example: 409 permille fills 409 * 30 / 1000 = 12 of the 30 cells, and the text below shows
  // "40.9%".
  const int filled = permille * kWidth / 1000;
  std::string line = "\r" + label_ + " [";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(kWidth - filled), ' ');
  line += "] " + std::to_string(permille / 10) + "." + std::to_string(permille % 10) + "%";
  console_.err(line);
}

// A log keeps every line: one at each tenth, else one every kLogInterval, never the same twice.
void ProgressLine::UpdateLog(uint64_t done, uint64_t total, int permille) {
  const Clock::time_point now = Clock::now();
  const int tenth = permille / 100;
  // After the first log line, a new line needs either a new tenth or kLogInterval since the last
  // one.
  if (logged_ && tenth == lastLoggedTenth_ && now - lastLogged_ < kLogInterval) return;
  // Before anything is logged, the first line waits until a tenth is done or kLogInterval has
  // passed since construction, so short steps print nothing.
  if (!logged_ && tenth == 0 && now - started_ < kLogInterval) return;
  logged_ = true;
  lastLoggedTenth_ = tenth;
  lastLogged_ = now;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
  console_.err("sfxpack: " + label_ + ": " + std::to_string(permille / 10) + " % (" +
               std::to_string(std::min(done, total)) + " of " + std::to_string(total) +
               " bytes, " + std::to_string(seconds) + " s)\n");
}

void ProgressLine::Finish() {
  // The line is cleared only on a terminal and only when a bar was drawn. Resetting lastPermille_
  // makes a later call, such as the destructor's, do nothing.
  if (!active_ || !terminal_ || lastPermille_ < 0) return;
  console_.err("\r\x1b[2K");
  lastPermille_ = -1;
}

int RunSfxpackOnStandardStreams(const std::vector<std::wstring>& arguments) {
  Console console;
  // Standard output is flushed only once, at the end. Standard error is flushed on each write so
  // errors and progress appear at once.
  console.out = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  console.err = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  console.errIsTerminal = StandardErrorIsTerminal();
  const int code = RunSfxpack(arguments, console);
  // A failed final flush of the results replaces the command's own exit code with 5.
  return std::fflush(stdout) == 0 ? code : 5;
}
