#include "driver/workspace.h"

#include <windows.h>

#include "driver/run_rules.h"
#include "driver/scoped_handle.h"
#include "driver/workspace_security.h"
#include "io/result_codes.h"

namespace {

std::wstring ReadEnvironment(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, &value[0], static_cast<DWORD>(value.size()));
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // too small: `length` includes the terminator
  }
}

std::wstring TemporaryFolder() {
  std::wstring candidate = ReadEnvironment(L"TEMP");
  if (candidate.empty()) candidate = ReadEnvironment(L"TMP");
  if (candidate.empty()) candidate = L"C:\\TEMP";
  if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetLastError() != ERROR_ACCESS_DENIED) {
    candidate = L"C:\\TEMP";
  }
  CreateDirectoryW(candidate.c_str(), nullptr);  // normally it exists already
  if (candidate.back() != L'\\') candidate.push_back(L'\\');
  return candidate;
}

}  // namespace

bool ProcessIsElevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  ScopedHandle token(raw);
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
    return elevation.TokenIsElevated != 0;
  }
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  BOOL member = FALSE;
  return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize) &&
         CheckTokenMembership(nullptr, sid, &member) && member;
}

uint32_t MakeWorkspace(std::wstring* workspace) {
  workspace->clear();
  const std::wstring folder = TemporaryFolder();

  WorkspaceSecurity security;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (ProcessIsElevated()) {
    // An unprotected folder is what this guards against: refuse rather than go on without.
    if (!security.Build()) {
      const DWORD error = GetLastError();
      return error != 0 ? error : kErrCannotMake;
    }
    attributes.lpSecurityDescriptor = security.get();
  }

  const DWORD threadId = GetCurrentThreadId();
  for (wchar_t letter = L'a'; letter <= L'z'; ++letter) {
    const std::wstring candidate = folder + WorkspaceName(letter, threadId);
    if (candidate.size() > kMaxWorkspacePath) return kErrFilenameTooLong;
    if (CreateDirectoryW(candidate.c_str(), &attributes)) {
      *workspace = candidate;
      return kOk;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return error;
  }
  return kErrCannotMake;
}
