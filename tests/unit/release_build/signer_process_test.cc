// The code signer's run: in the working folder asked for (a relative program path too), its
// output kept (the tail of a long one), and a folder that is not there reported as a start
// failure rather than as the signer's own.
#include "tools/package/signer_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tools/package/text_convert.h"

namespace {

// Each test gets a fresh folder from SetUp holding sign.sh, and TearDown removes the script first
// and then the folder, which rmdir removes only once it is empty.
class SignerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing XXXXXX in this writable array, so after the call pattern
    // names the folder it made.
    char pattern[] = "/tmp/signer-process-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // The script prints its working folder on standard output, then a line on standard error, and
    // ends with 7, so one run shows the folder, both streams and the exit code.
    std::ofstream(folder_ + "/sign.sh") << "#!/bin/sh\npwd\necho to-stderr >&2\nexit 7\n";
    ASSERT_EQ(::chmod((folder_ + "/sign.sh").c_str(), 0755), 0);
  }
  void TearDown() override {
    ::unlink((folder_ + "/sign.sh").c_str());
    ::rmdir(folder_.c_str());
  }
  std::string folder_;
};

TEST_F(SignerProcess, RunsInTheWorkingFolderAndKeepsWhatItPrinted) {
  // In the in-folder case the expected output is folder_ followed by output: pwd's line is folder_
  // plus "\n", then "to-stderr\n". A shell killed by signal 9 is expected as an exit with 128 + 9
  // = 137.
  const struct {
    const char* what;
    std::vector<std::wstring> arguments;
    bool inFolder;
    int exitCode;
    std::string output;
  } cases[] = {
      {"a relative program path from the working folder", {L"./sign.sh"}, true, 7,
       "\nto-stderr\n"},
      {"a program on PATH, both streams kept in order", {L"sh", L"-c", L"echo a; echo b >&2"},
       false, 0, "a\nb\n"},
      {"a signal's end", {L"sh", L"-c", L"kill -KILL $$"}, false, 128 + 9, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SignerRun run;
    run.arguments = c.arguments;
    if (c.inFolder) run.workingFolder = Utf8ToWide(folder_);
    SignerEnd end;
    std::wstring error;
    // RunSigner is expected to return true whenever the program started, whatever its exit code,
    // and false only with a reason in error.
    ASSERT_TRUE(RunSigner(run, end, error)) << WideToUtf8(error);
    EXPECT_EQ(end.end, ProgramEnd::Exited);
    EXPECT_EQ(end.exitCode, c.exitCode);
    EXPECT_EQ(end.output, (c.inFolder ? folder_ : std::string()) + c.output);
  }
}

TEST_F(SignerProcess, AMissingFolderOrProgramCannotBeStarted) {
  for (const auto& run : {SignerRun{{L"./sign.sh"}, Utf8ToWide(folder_ + "/gone"), 0},
                          SignerRun{{L"./sign.sh"}, L"", 0},  // not in the current folder
                          SignerRun{{L"no-such-signer-here"}, L"", 0}}) {
    SignerEnd end;
    std::wstring error;
    EXPECT_FALSE(RunSigner(run, end, error)) << WideToUtf8(run.arguments[0]);
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(SignerProcess, ALongOutputKeepsItsEndAndATimeLimitEndsIt) {
  // The 200000 bytes plus "the-reason\n" exceed kMaxSignerOutput, so only the last
  // kMaxSignerOutput bytes are kept, ending with the reason's 11 characters.
  SignerRun chatty{{L"sh", L"-c", L"yes 0123456789 | head -c 200000; echo the-reason"}, L"", 0};
  SignerEnd end;
  std::wstring error;
  ASSERT_TRUE(RunSigner(chatty, end, error));
  EXPECT_EQ(end.output.size(), kMaxSignerOutput);
  EXPECT_EQ(end.output.substr(end.output.size() - 11), "the-reason\n");

  // exec makes sleep take over the shell's process; the last field, 1 here and 0 in the other
  // runs, is what ends it as TimedOut, with what it printed before that still kept.
  SignerRun hanging{{L"sh", L"-c", L"echo started; exec sleep 30"}, L"", 1};
  ASSERT_TRUE(RunSigner(hanging, end, error));
  EXPECT_EQ(end.end, ProgramEnd::TimedOut);
  EXPECT_EQ(end.output, "started\n");
}

}  // namespace
