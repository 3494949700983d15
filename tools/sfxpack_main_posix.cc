#include <unistd.h>

#include <cstdio>

#include "tools/commands.h"
#include "tools/text_convert.h"
#include "tools/tool_platform.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToWide(argv[i]));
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
