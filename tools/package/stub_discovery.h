// Where sfxpack finds the programs it packs when they are not named: the install layout beside
// the tool (../share/sfxstub/ from the sfxpack executable), then the build tree's out/windows/
// (beside out/linux/, or sfxpack.exe's own folder there).
#pragma once
#include <string>
#include <vector>

// The bootstrapper (--stub not given): the first candidate that exists as a file; `tried`
// lists every candidate in order.
bool FindDefaultStub(std::wstring& path, std::vector<std::wstring>& tried);

// The stock setup `fileName` (--setup not given): beside the stub `stubPath` first (a stub of
// one's own comes with its setup), then where FindDefaultStub looks, so that a --stub kept
// elsewhere still gets the installed stock setup; last out/windows/ of the current folder.
bool FindStockSetup(const std::wstring& stubPath, const std::wstring& fileName,
                    std::wstring& path, std::vector<std::wstring>& tried);
