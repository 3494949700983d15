// Where sfxpack finds the bootstrapper when --stub is not given: the install layout beside the
// tool (../share/sfxstub/sfxstub.exe from the sfxpack executable), then the build tree's
// out/windows/ (beside out/linux/, or sfxpack.exe's own folder there).
#pragma once
#include <string>
#include <vector>

// The first candidate that exists as a file; `tried` lists every candidate in order.
bool FindDefaultStub(std::wstring& path, std::vector<std::wstring>& tried);
