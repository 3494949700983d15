// Peak memory and time of the `sfxpack build` program itself (a child process; its peak
// resident size comes from the kernel), printed beside the input sizes:
//  - one empty file: the program's floor;
//  - 1,500 small text files (500 B to 20 KiB) on one thread: seconds per file and peak;
//  - one large file (500 MiB by default), its first half random and its second text-like.
// ratio = peak / largest input. Run by hand:
//   build/linux/bench/sfxpack/sfxpack_memory_bench [MiB of the large file] [path of sfxpack]
// Everything lives in a /tmp folder that is removed at the end.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_stub.h"
#include "support/sample_data.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSmallFiles = 1500;

struct Run {
  double seconds = 0;
  double cpuSeconds = 0;
  long peakKiB = 0;
};

void Append(std::ofstream& out, const std::vector<uint8_t>& bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  Append(out, bytes);
}

// Runs `sfxpack build` on the files named in `list` (one thread) and measures it.
Run Build(const std::string& sfxpack, const fs::path& folder, const fs::path& list) {
  const std::string stub = (folder / "stub.exe").string();
  const std::string setup = (folder / "setup.exe").string();
  const std::string output = (folder / "package.exe").string();
  const std::string listArgument = "@" + list.string();
  std::vector<std::string> arguments = {sfxpack,  "build", "--stub", stub,  "--setup", setup, "--name",
                                        "Bench",  "--key", SFX_TEST_KEYS, "--threads",
                                        "1",      "--mtime", "0",   "-q",   "-o",
                                        output,   listArgument};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage = {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s build failed (status %d)\n", sfxpack.c_str(), status);
    std::exit(1);
  }
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakKiB = usage.ru_maxrss;  // KiB on Linux
  fs::remove(output);
  return run;
}

void Print(const char* what, const Run& run, uint64_t largest) {
  std::printf("  %-34s peak %8ld KiB  largest input %8llu KiB  ratio %6.2f  (%.2f s)\n", what,
              run.peakKiB, static_cast<unsigned long long>(largest / 1024),
              static_cast<double>(run.peakKiB) * 1024 / static_cast<double>(largest),
              run.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t largeMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
  const std::string sfxpack = argc > 2 ? argv[2] : SFX_SFXPACK;
  char pattern[] = "/tmp/sfxpack-memory-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  WriteFile(folder / "stub.exe", MinimalStub());
  WriteFile(folder / "setup.exe", MinimalStub());  // the setup program's entry: a tiny one
  std::printf("sfxpack build (%s), LZMA, one thread\n", sfxpack.c_str());

  // The floor: a package of one empty file.
  WriteFile(folder / "empty.txt", {});
  WriteFile(folder / "empty.list", {'e', 'm', 'p', 't', 'y', '.', 't', 'x', 't', '\n'});
  const Run floor = Build(sfxpack, folder, folder / "empty.list");
  std::printf("  %-34s peak %8ld KiB\n", "one empty file:", floor.peakKiB);

  fs::create_directory(folder / "small");
  std::mt19937 random(7);
  uint64_t smallTotal = 0, smallLargest = 0;
  {
    std::ofstream list(folder / "small.list");
    for (int i = 0; i < kSmallFiles; ++i) {
      const size_t size = 500 + random() % (20 * 1024 - 500);
      const std::string name = "small/note" + std::to_string(i) + ".txt";
      WriteFile(folder / name, TextLikeBytes(size, static_cast<uint32_t>(i)));
      list << name << "\n";
      smallTotal += size;
      smallLargest = std::max<uint64_t>(smallLargest, size);
    }
  }
  const Run small = Build(sfxpack, folder, folder / "small.list");
  std::printf("  %d small text files, %.1f MiB: %.2f ms per file (%.2f s CPU in all)\n",
              kSmallFiles, static_cast<double>(smallTotal) / (1024 * 1024),
              small.seconds * 1000 / kSmallFiles, small.cpuSeconds);
  Print("1,500 small files:", small, smallLargest);
  fs::remove_all(folder / "small");

  const uint64_t largeSize = largeMiB << 20;
  {
    std::ofstream out(folder / "large.bin", std::ios::binary);
    constexpr size_t kBlock = 4u << 20;
    for (uint64_t done = 0, block = 0; done < largeSize; done += kBlock, ++block) {
      const size_t length = static_cast<size_t>(std::min<uint64_t>(kBlock, largeSize - done));
      const auto seed = static_cast<uint32_t>(block + 1);
      Append(out, done < largeSize / 2 ? RandomBytes(length, seed) : TextLikeBytes(length, seed));
    }
  }
  WriteFile(folder / "large.list", {'l', 'a', 'r', 'g', 'e', '.', 'b', 'i', 'n', '\n'});
  const Run large = Build(sfxpack, folder, folder / "large.list");
  const std::string what = "one " + std::to_string(largeMiB) + " MiB file (half random):";
  Print(what.c_str(), large, largeSize);
  std::printf("  (peak - floor) / largest input: %.2f  (target: peak <= 1.3 x largest + a "
              "constant)\n",
              static_cast<double>(large.peakKiB - floor.peakKiB) * 1024 /
                  static_cast<double>(largeSize));
  fs::remove_all(folder);
  return 0;
}
