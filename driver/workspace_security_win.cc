#include "driver/workspace_security.h"

#include <sddl.h>

#include <vector>

#include "driver/scoped_handle.h"

std::wstring ProcessUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::wstring();
  ScopedHandle token(raw);
  DWORD needed = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
  if (needed == 0) return std::wstring();
  std::vector<BYTE> buffer(needed);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed)) {
    return std::wstring();
  }
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return std::wstring();
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

WorkspaceSecurity::~WorkspaceSecurity() {
  if (descriptor_) LocalFree(descriptor_);
}

bool WorkspaceSecurity::Build() {
  const std::wstring user = ProcessUserSid();
  if (user.empty()) return false;
  // 0x1200a9 is FILE_GENERIC_READ | FILE_GENERIC_EXECUTE.
  const std::wstring sddl =
      L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;" + user + L")";
  return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr) != FALSE;
}
