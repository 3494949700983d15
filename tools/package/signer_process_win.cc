/*
 * Runs the signer on Windows. It builds a quoted command line, sends the program's output to an
 * inheritable temporary file that is deleted on close, and starts the process suspended so it can
 * join a job that kills everything when the job's handle closes. It then polls every 100 ms for
 * exit, an interrupt or the deadline, ends the job on interrupt or timeout, and returns the last
 * 64 KiB of output.
 */
#include <windows.h>

#include "base/scoped_handle_win.h"
#include "base/text_helpers.h"
#include "tools/package/interrupt.h"
#include "tools/package/signer_process.h"

namespace {

std::wstring SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // If FormatMessageW fails, the text is "error N"; the trailing line breaks, periods and spaces
  // the system adds are trimmed.
  std::wstring message = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L'.' || message.back() == L' ')) {
    message.pop_back();
  }
  return message;
}

// A temporary file the signer writes its output into, inherited by it and deleted when the
// last handle closes: no pipe to drain while we wait for it.
ScopedHandle CreateOutputFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  // When the buffer is too small, GetTempPathW returns the size it needs, which is above MAX_PATH
  // and refused here.
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"sfx", 0, name) == 0) {
    return ScopedHandle();
  }
  SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
  // The handle is inheritable, so the child, started with handle inheritance, writes into the same
  // file; FILE_SHARE_DELETE accompanies the delete-on-close flag.
  return ScopedHandle(CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  &inherited, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
}

std::string Tail(HANDLE file) {
  LARGE_INTEGER size = {};
  // An empty file, or one whose size cannot be read, gives "".
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0) return std::string();
  LARGE_INTEGER start = {};
  if (size.QuadPart > static_cast<LONGLONG>(kMaxSignerOutput)) {
    start.QuadPart = size.QuadPart - static_cast<LONGLONG>(kMaxSignerOutput);
  }
  std::string text(static_cast<size_t>(size.QuadPart - start.QuadPart), '\0');
  DWORD got = 0;
  // The child's writes moved the shared file pointer, so it is set back to `start` before reading.
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
      !ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, nullptr)) {
    return std::string();
  }
  text.resize(got);
  return text;
}

bool IsRelativeFolderPath(const std::wstring& path) {
  const bool hasFolder = path.find_first_of(L"\\/") != std::wstring::npos;
  // "tools\sign.exe" is relative, while "C:x" and "\x" count as absolute; a bare "signtool" has no
  // folder and is left for the system's search.
  const bool absolute = (path.size() >= 2 && path[1] == L':') ||
                        (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
  return hasFolder && !absolute;
}

}  // namespace

bool RunSigner(const SignerRun& run, SignerEnd& result, std::wstring& error) {
  result = SignerEnd();
  if (run.arguments.empty()) {
    error = L"no program";
    return false;
  }
  // The system looks a relative program path up from our own folder, not the child's: joined
  // here, it means what a relative path among the arguments means.
  std::vector<std::wstring> arguments = run.arguments;
  if (!run.workingFolder.empty() && IsRelativeFolderPath(arguments[0])) {
    const wchar_t last = run.workingFolder.back();
    // The folder "D:\rel" and "bin\sign.exe" give "D:\rel\bin\sign.exe"; no separator is added
    // when the folder already ends in one.
    arguments[0] = run.workingFolder + (last == L'\\' || last == L'/' ? L"" : L"\\") + arguments[0];
  }
  std::wstring commandLine;
  for (const auto& argument : arguments) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += QuoteCommandLineArgument(argument, true);
  }
  ScopedHandle output = CreateOutputFile();
  if (!output.valid()) {
    error = L"no temporary file for its output: " + SystemErrorText(GetLastError());
    return false;
  }
  // Everything the program starts joins its job, so that ending the job ends them all; closing
  // the last handle ends what is still running when the program exits.
  ScopedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) {
    error = SystemErrorText(GetLastError());
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The child shares our standard input; only its output goes to the file.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION process = {};
  // The process starts suspended so it can start nothing before it is in the job.
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                      run.workingFolder.empty() ? nullptr : run.workingFolder.c_str(), &startup,
                      &process)) {
    error = SystemErrorText(GetLastError());
    if (!run.workingFolder.empty()) error += L" (run in '" + run.workingFolder + L"')";
    return false;
  }
  ScopedHandle processHandle(process.hProcess);
  ScopedHandle threadHandle(process.hThread);
  if (!AssignProcessToJobObject(job.get(), process.hProcess)) {
    error = SystemErrorText(GetLastError());
    // The process is not in the job, so it is ended directly; ScopedHandle closes both handles.
    TerminateProcess(process.hProcess, 1);
    return false;
  }
  ResumeThread(process.hThread);
  // The deadline is only consulted when timeoutSeconds is non-zero.
  const ULONGLONG deadline = GetTickCount64() + 1000ull * run.timeoutSeconds;
  for (;;) {
    const DWORD waited = WaitForSingleObject(process.hProcess, 100);
    if (waited == WAIT_OBJECT_0) break;
    if (waited != WAIT_TIMEOUT) {
      error = SystemErrorText(GetLastError());
      TerminateJobObject(job.get(), 1);
      return false;
    }
    if (InterruptRequested() || (run.timeoutSeconds != 0 && GetTickCount64() >= deadline)) {
      // When both an interrupt and the deadline apply, the interrupt is reported.
      result.end = InterruptRequested() ? ProgramEnd::Interrupted : ProgramEnd::TimedOut;
      TerminateJobObject(job.get(), 1);
      // Waits up to 5 seconds for the processes to end before reading what they wrote.
      WaitForSingleObject(process.hProcess, 5000);
      result.output = Tail(output.get());
      return true;
    }
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code)) {
    error = SystemErrorText(GetLastError());
    return false;
  }
  // Exit codes at or above 0x80000000 become negative ints.
  result.exitCode = static_cast<int>(code);
  result.output = Tail(output.get());
  return true;
}
