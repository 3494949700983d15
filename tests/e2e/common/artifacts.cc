#include "e2e/common/artifacts.h"

namespace e2e {

std::wstring WindowsPathFromHost(const std::string& hostPath) {
  std::wstring path;
  if (!hostPath.empty() && hostPath[0] == '/') path = L"Z:";
  for (char c : hostPath) {
    path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
  }
  return path;
}

std::wstring StubPath() { return WindowsPathFromHost(SFX_E2E_STUB); }
std::wstring SfxpackPath() { return WindowsPathFromHost(SFX_E2E_SFXPACK); }
std::wstring ProbePath() { return WindowsPathFromHost(SFX_E2E_PROBE); }
std::wstring KeyFilePath() { return WindowsPathFromHost(SFX_E2E_KEY); }

}  // namespace e2e
