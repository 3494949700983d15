#include <windows.h>

#include "tools/cli/commands.h"

int wmain(int argc, wchar_t** argv) {
  // Output is UTF-8 text; a console shows it as such.
  SetConsoleOutputCP(CP_UTF8);
  return RunSfxpackOnStandardStreams(std::vector<std::wstring>(argv + 1, argv + argc));
}
