// Runs the code signer: as RunProgram (tool_platform.h) runs a program, without a shell, ended
// with everything it started on a time limit or an interrupt, but in a working folder of the
// caller's choice (a manifest's folder, which a relative path in its sign command means) and
// with its output kept instead of shown, so that a quiet build shows it only when it failed.
// One implementation file per platform (signer_process_posix.cc, signer_process_win.cc).
#pragma once
#include <string>
#include <vector>

#include "tools/package/tool_platform.h"

struct SignerRun {
  std::vector<std::wstring> arguments;  // the program first
  std::wstring workingFolder;           // empty: the current folder
  unsigned timeoutSeconds = 0;          // 0: no limit
};

struct SignerEnd {
  ProgramEnd end = ProgramEnd::Exited;
  int exitCode = 0;    // for ProgramEnd::Exited (128 + the signal number when one ended it)
  std::string output;  // its standard output and error together, at most the last 64 KiB
};

// The most of a signer's output kept: its last lines, where a failing tool says why.
constexpr size_t kMaxSignerOutput = 64 * 1024;

// Runs `run.arguments[0]` (looked up on PATH when it names no folder; a relative path is taken
// from the working folder) in `run.workingFolder`. False with `error` when it cannot be
// started (the working folder missing too); otherwise how it ended in `result`.
bool RunSigner(const SignerRun& run, SignerEnd& result, std::wstring& error);
