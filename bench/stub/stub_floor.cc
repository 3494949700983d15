// Native floor of an installer's unpacking: decodes the main program's record and copies every
// entry into a folder, timing each, with the same archive code the bootstrapper runs.
// Usage: stub_floor PACKAGE FOLDER   (FOLDER exists and is empty)
#include <chrono>
#include <cstdio>
#include <string>

#include "archive/sfx_archive.h"

namespace {

std::wstring Widen(const char* text) {
  std::wstring wide;
  for (; *text; ++text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
  return wide;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stub_floor PACKAGE FOLDER\n");
    return 2;
  }
  const std::wstring package = Widen(argv[1]);
  const std::wstring folder = Widen(argv[2]);
  SfxArchive archive;
  auto start = std::chrono::steady_clock::now();
  // Check first, so that decoding the main program is timed as its own phase.
  int32_t result =
      archive.Open(package.c_str(), EmbeddedKeySet(), SfxArchive::CheckOrder::CheckFirst);
  const double open = SecondsSince(start);
  if (result != 0) {
    std::fprintf(stderr, "open failed: %d\n", result);
    return 1;
  }
  CFolder target;
  if (!target.Hold(folder.c_str())) {
    std::fprintf(stderr, "folder cannot be held: %u\n", target.LastError());
    return 1;
  }
  start = std::chrono::steady_clock::now();
  result = archive.ExtractMain(target, L"setup.ovr");
  const double decode = SecondsSince(start);
  if (result != 0) {
    std::fprintf(stderr, "main program failed: %d\n", result);
    return 1;
  }
  start = std::chrono::steady_clock::now();
  result = archive.ExtractAll(target);
  const double copy = SecondsSince(start);
  if (result != 0) {
    std::fprintf(stderr, "entries failed: %d\n", result);
    return 1;
  }
  uint64_t bytes = 0;
  for (const auto& entry : archive.entries) bytes += entry.length;
  std::printf("open_with_authentication_s=%.3f decode_main_s=%.3f copy_entries_s=%.3f "
              "entries=%zu entry_bytes=%llu\n",
              open, decode, copy, archive.entries.size(),
              static_cast<unsigned long long>(bytes));
  return 0;
}
