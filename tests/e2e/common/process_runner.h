// Starting a Windows program from a test and reading its full 32-bit exit code (the shell that
// runs Wine sees only the low byte).
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// An environment for a child process: a copy of this process's environment with overrides.
// Names compare without regard to case, as Windows does. Wine takes TEMP and TMP from the
// prefix's registry, not from the Linux environment, so a test that wants another temporary
// folder sets them here.
class EnvironmentBlock {
 public:
  EnvironmentBlock();  // starts from the current environment
  void Set(const std::wstring& name, const std::wstring& value);
  void Unset(const std::wstring& name);
  // TEMP and TMP both set to `folder`.
  void SetTemp(const std::wstring& folder);
  // The double-zero-terminated block for CreateProcessW (CREATE_UNICODE_ENVIRONMENT).
  std::vector<wchar_t> Build() const;

 private:
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
  };
  std::map<std::wstring, std::wstring, NoCase> vars_;
};

// Quotes one argument so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument);

struct RunOptions {
  // Appended after the quoted program path and one space; with `noArguments` the command line
  // is the quoted path alone.
  std::wstring arguments;
  bool noArguments = false;
  const EnvironmentBlock* environment = nullptr;  // null: inherit
  std::wstring currentFolder;                     // empty: inherit
  std::wstring outputFile;  // when set, stdout and stderr go to this file (created anew)
  DWORD timeoutMs = 60000;  // after this the process is terminated and `timedOut` set
  // Called while the process is still suspended (its primary thread id is known then).
  std::function<void(const PROCESS_INFORMATION&)> beforeResume;
};

struct RunOutcome {
  DWORD startError = 0;  // non-zero: CreateProcessW failed with this code
  DWORD exitCode = 0;    // the full 32-bit exit code
  bool timedOut = false;
  bool ok() const { return startError == 0 && !timedOut; }
};

RunOutcome RunProgram(const std::wstring& program, const RunOptions& options);

}  // namespace e2e
