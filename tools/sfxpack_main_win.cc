#include <windows.h>

#include <cstdio>

#include "tools/commands.h"
#include "tools/tool_platform.h"

int wmain(int argc, wchar_t** argv) {
  // Output is UTF-8 text; a console shows it as such.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::wstring> arguments(argv + 1, argv + argc);
  Console console;
  console.out = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  console.err = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  console.errIsTerminal = StandardErrorIsTerminal();
  const int code = RunSfxpack(arguments, console);
  return std::fflush(stdout) == 0 ? code : 5;
}
