// The build manifest reader over arbitrary text. The reader takes a path, so each input is
// written to one scratch file first. Besides the sanitizers' checks: a manifest that is read
// names only known options, each once, with its required ones; a refused one gives a one-line
// error and the usage exit code (the file itself is always readable).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <unistd.h>

#include "tools/cli/build_manifest.h"
#include "tools/cli/exit_codes.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A folder of its own for the scratch file, made once per process and removed at its exit.
std::string scratchFolder;

void RemoveScratch() {
  std::remove((scratchFolder + "/installer.toml").c_str());
  rmdir(scratchFolder.c_str());
}

const std::string& ScratchPath() {
  static const std::string path = [] {
    char folder[] = "/tmp/build_manifest_fuzz.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    scratchFolder = folder;
    std::atexit(RemoveScratch);
    return scratchFolder + "/installer.toml";
  }();
  return path;
}

bool WriteScratch(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

const std::set<std::wstring> kKnownOptions = {
    L"name", L"output", L"setup", L"run",     L"target",       L"template",
    L"codec", L"key",   L"key-index", L"stub", L"sign-command", L"threads"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16 || !WriteScratch(data, size)) return 0;
  const std::string& narrow = ScratchPath();
  const std::wstring path(narrow.begin(), narrow.end());

  BuildManifest manifest;
  std::wstring error;
  int exitCode = -1;
  if (!LoadBuildManifest(path, manifest, error, exitCode)) {
    Check(exitCode == kExitUsage && !error.empty());
    Check(error.find_first_of(L"\r\n") == std::wstring::npos);
    return 0;
  }
  std::set<std::wstring> seen;
  for (const auto& [name, value] : manifest.options) {
    Check(kKnownOptions.count(name) == 1 && seen.insert(name).second);
    if (name == L"key-index" || name == L"threads") {
      Check(!value.empty() && value.find_first_not_of(L"0123456789") == std::wstring::npos);
    }
  }
  Check(seen.count(L"name") == 1 && seen.count(L"output") == 1);
  Check(manifest.hasEntries || manifest.entries.empty());
  return 0;
}
