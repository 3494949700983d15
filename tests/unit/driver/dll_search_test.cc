#include "driver/dll_search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.rfind(L'\\') + 1) + name;
}

TEST(DllSearch, APlantedDllBesideTheProgramIsNoLongerFoundByNameButLoadsByFullPath) {
  const std::wstring full = BesideThisProgram(L"dll_search_fixture.dll");
  ASSERT_NE(GetFileAttributesW(full.c_str()), INVALID_FILE_ATTRIBUTES) << "fixture not built";

  HMODULE before = LoadLibraryW(L"dll_search_fixture.dll");
  ASSERT_NE(before, nullptr) << "the program's folder should be searched by default";
  FreeLibrary(before);

  RestrictDllSearchToSystemFolder();
  EXPECT_EQ(LoadLibraryW(L"dll_search_fixture.dll"), nullptr);

  for (DWORD flags : {DWORD{0}, DWORD{LOAD_WITH_ALTERED_SEARCH_PATH},
                      DWORD{LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32}}) {
    HMODULE byPath = LoadLibraryExW(full.c_str(), nullptr, flags);
    EXPECT_NE(byPath, nullptr) << "flags " << flags << " error " << GetLastError();
    if (byPath) FreeLibrary(byPath);
  }
  // System libraries still load by name.
  EXPECT_NE(LoadLibraryW(L"version.dll"), nullptr);
}

}  // namespace
