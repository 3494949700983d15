// Where the end-to-end tests find the programs they drive. The build passes the host paths in;
// these return them as Windows paths (Wine maps the host's root to drive Z:).
#pragma once
#include <string>

namespace e2e {

std::wstring StubPath();     // the built sfxstub.exe
std::wstring SfxpackPath();  // the built sfxpack.exe
std::wstring ProbePath();    // e2e_setup_probe.exe, the stand-in setup program
std::wstring KeyFilePath();  // the test signing key sfxpack signs with

// "/a/b" -> "Z:\a\b"; a path that is already a Windows path is returned with '\' separators.
std::wstring WindowsPathFromHost(const std::string& hostPath);

}  // namespace e2e
