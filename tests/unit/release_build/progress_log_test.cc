// Progress where standard error is no terminal (a CI log): whole lines, one per tenth or per
// interval, nothing when quiet; a terminal keeps its bar redrawn in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cli/console.h"

namespace {

struct Captured {
  std::vector<std::string> err;
  Console console;
  Captured(bool terminal, bool quiet) {
    console.out = [](const std::string&) {};
    console.err = [this](const std::string& text) { err.push_back(text); };
    console.errIsTerminal = terminal;
    console.quiet = quiet;
  }
};

// Updates from 0 to `total` in steps of a thousandth, as fast as the builder may report them.
void ReportAll(Captured& captured, uint64_t total) {
  ProgressLine progress(captured.console, "packing");
  for (uint64_t done = 0; done <= total; done += total / 1000) progress.Update(done, total);
}

TEST(ProgressLog, ALogGetsALineAtEachTenthAndNoMore) {
  Captured captured(false, false);
  ReportAll(captured, 1000000);
  ASSERT_EQ(captured.err.size(), 10u);
  for (size_t i = 0; i < captured.err.size(); ++i) {
    const std::string percent = std::to_string((i + 1) * 10) + " % (";
    EXPECT_EQ(captured.err[i].rfind("sfxpack: packing: " + percent, 0), 0u) << captured.err[i];
    EXPECT_EQ(captured.err[i].back(), '\n');
    EXPECT_EQ(captured.err[i].find('\r'), std::string::npos);
  }
  EXPECT_NE(captured.err.back().find("1000000 of 1000000 bytes"), std::string::npos);
}

TEST(ProgressLog, QuietShowsNothingAndATerminalRedrawsOneLine) {
  Captured quiet(false, true), quietTerminal(true, true), terminal(true, false);
  ReportAll(quiet, 1000);
  ReportAll(quietTerminal, 1000);
  ReportAll(terminal, 1000);
  EXPECT_TRUE(quiet.err.empty());
  EXPECT_TRUE(quietTerminal.err.empty());
  ASSERT_FALSE(terminal.err.empty());
  for (const std::string& text : terminal.err) {
    EXPECT_EQ(text[0], '\r');
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
}

}  // namespace
