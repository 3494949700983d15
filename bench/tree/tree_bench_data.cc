// Writes the tree benchmarks' inputs (bench/tree/run), the same bytes on every run:
//   tree_bench_data text FOLDER COUNT   COUNT text files of 200 to 2,000 bytes in folders of 100
//   tree_bench_data large FILE MIB      one file: its first half text, its second half random
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/tree/zipf_text.h"

namespace fs = std::filesystem;

namespace {

bool WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int WriteTextTree(const fs::path& folder, unsigned count) {
  ZipfText text(1);
  for (unsigned i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "topic-%02u/notes-%04u.txt", i / 100, i);
    const fs::path path = folder / name;
    fs::create_directories(path.parent_path());
    std::string bytes;
    text.Append(200 + text.Next() % 1801, bytes);
    if (!WriteBytes(path, bytes)) return 1;
  }
  return 0;
}

int WriteLargeFile(const fs::path& path, uint64_t mebibytes) {
  constexpr size_t kChunk = 1 << 20;
  std::ofstream out(path, std::ios::binary);
  ZipfText text(2);
  std::string chunk;
  for (uint64_t i = 0; i < mebibytes && out; ++i) {
    chunk.clear();
    if (i < mebibytes / 2) {
      text.Append(kChunk, chunk);
    } else {
      chunk.resize(kChunk);
      for (size_t at = 0; at < kChunk; at += 8) {
        const uint64_t bits = text.Next();
        for (size_t b = 0; b < 8; ++b) chunk[at + b] = static_cast<char>(bits >> (8 * b));
      }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "text") {
    return WriteTextTree(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  }
  if (argc == 4 && std::string(argv[1]) == "large") {
    return WriteLargeFile(argv[2], std::strtoull(argv[3], nullptr, 10));
  }
  std::fprintf(stderr, "usage: tree_bench_data text FOLDER COUNT | large FILE MIB\n");
  return 2;
}
