#include "tools/cli/commands.h"
#include "tools/package/text_convert.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToWide(argv[i]));
  return RunSfxpackOnStandardStreams(arguments);
}
