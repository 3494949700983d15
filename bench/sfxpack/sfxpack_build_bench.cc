// Times `sfxpack build` (the command itself, in-process) over a generated mixed payload of
// about 100 MB in 20 files, half text-like and half random, with 1 and with 2 compression
// threads, and prints both times and the speed-up. Everything lives in a /tmp folder that is
// removed at the end.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_stub.h"
#include "tools/cli/commands.h"
#include "tools/package/text_convert.h"

namespace {

constexpr int kFiles = 20;

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> TextLike(size_t size, std::mt19937& random) {
  static const char* const kWords[] = {"install ", "package ", "setup ",  "the ",  "file ",
                                       "version ", "registry ", "value\n", "key=",  "0x1f, "};
  std::vector<uint8_t> bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    const char* word = kWords[random() % 10];
    while (*word && bytes.size() < size) bytes.push_back(static_cast<uint8_t>(*word++));
  }
  return bytes;
}

std::vector<uint8_t> Random(size_t size, std::mt19937& random) {
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random() >> 13);
  return bytes;
}

double BuildSeconds(const std::vector<std::wstring>& arguments) {
  Console console;
  console.out = [](const std::string&) {};
  console.err = [](const std::string& text) { std::fputs(text.c_str(), stderr); };
  console.quiet = true;
  const auto start = std::chrono::steady_clock::now();
  const int code = RunSfxpack(arguments, console);
  const auto stop = std::chrono::steady_clock::now();
  if (code != 0) {
    std::fprintf(stderr, "sfxpack build failed with %d\n", code);
    std::exit(1);
  }
  return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t totalMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  char pattern[] = "/tmp/sfxpack-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path folder = pattern;
  std::mt19937 random(42);
  const size_t fileSize = totalMiB * 1024 * 1024 / kFiles;
  std::vector<std::wstring> files;
  for (int i = 0; i < kFiles; ++i) {
    const auto path = folder / ("file" + std::to_string(i) + (i % 2 ? ".bin" : ".txt"));
    WriteFile(path, i % 2 ? Random(fileSize, random) : TextLike(fileSize, random));
    files.push_back(Utf8ToWide(path.string()));
  }
  WriteFile(folder / "stub.exe", MinimalStub());

  std::printf("sfxpack build: %d files, %.1f MiB (half text-like, half random), LZMA\n", kFiles,
              static_cast<double>(fileSize) * kFiles / (1024 * 1024));
  double seconds[2] = {};
  for (int threads = 1; threads <= 2; ++threads) {
    std::vector<std::wstring> arguments = {
        L"build", L"--stub", Utf8ToWide((folder / "stub.exe").string()), L"--setup", files[0],
        L"--name", L"Bench", L"--key", Utf8ToWide(SFX_TEST_KEYS), L"--threads",
        std::to_wstring(threads), L"-o", Utf8ToWide((folder / "package.exe").string())};
    arguments.insert(arguments.end(), files.begin() + 1, files.end());
    seconds[threads - 1] = BuildSeconds(arguments);
    const double mib = static_cast<double>(fileSize) * kFiles / (1024 * 1024);
    std::printf("  %d thread%s: %7.2f s  %6.2f MiB/s  package %.1f MiB\n", threads,
                threads == 1 ? " " : "s", seconds[threads - 1], mib / seconds[threads - 1],
                static_cast<double>(std::filesystem::file_size(folder / "package.exe")) /
                    (1024 * 1024));
  }
  std::printf("  speed-up with 2 threads: %.2fx (target >= 1.7x on 2 cores)\n",
              seconds[0] / seconds[1]);
  std::filesystem::remove_all(folder);
  return 0;
}
