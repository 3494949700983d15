// Test helper for the cross-checks against other codec implementations:
//   record_tool pack zlib|lzma INPUT RECORD   encodes INPUT into a complete record
//   record_tool unpack RECORD OUTPUT          decodes a record; exit code 0 or 1, the result
//                                             code printed in hex
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "io/gen_file.h"
#include "io/package_record.h"

namespace {

// Reads the whole file; returns false only when it cannot be opened.
bool Load(const char* path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// True when the stream is still good after the write, so a failed open or write gives false.
bool Store(const char* path, const uint8_t* data, size_t length) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
  return static_cast<bool>(out);
}

// Exit code 2 for an unknown codec or a file that cannot be read or written, 1 when the writer
// fails (its result code is printed), and 0 on success.
int Pack(const char* codecName, const char* inputPath, const char* recordPath) {
  PackageCodec codec;
  if (std::strcmp(codecName, "zlib") == 0) {
    codec = PackageCodec::Zlib;
  } else if (std::strcmp(codecName, "lzma") == 0) {
    codec = PackageCodec::Lzma;
  } else {
    std::fprintf(stderr, "unknown codec %s\n", codecName);
    return 2;
  }
  std::vector<uint8_t> input, record;
  if (!Load(inputPath, input)) return 2;
  ResultCode result = WritePackageRecord(codec, input.data(), static_cast<uint32_t>(input.size()),
                                         record);
  if (result != kOk) {
    std::printf("0x%08x\n", result);
    return 1;
  }
  return Store(recordPath, record.data(), record.size()) ? 0 : 2;
}

int Unpack(const char* recordPath, const char* outputPath) {
  std::vector<uint8_t> record;
  if (!Load(recordPath, record)) return 2;
  CMFile view;
  uint8_t empty = 0;
  // An empty record still needs a non-null pointer, which `empty` supplies.
  view.Open(record.empty() ? &empty : record.data(), static_cast<uint32_t>(record.size()));
  std::unique_ptr<uint8_t[]> out;
  uint32_t length = 0;
  ResultCode result = ReadPackageRecord(view, out, length);
  // The result code is printed on success as well, so every run has one to compare.
  std::printf("0x%08x\n", result);
  if (result != kOk) return 1;
  // Writes exactly the decoded length.
  return Store(outputPath, out.get(), length) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Argument counts include the program name: pack takes three operands and unpack two; anything
  // else prints the usage and exits 2.
  if (argc == 5 && std::strcmp(argv[1], "pack") == 0) return Pack(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "unpack") == 0) return Unpack(argv[2], argv[3]);
  std::fprintf(stderr, "usage: record_tool pack zlib|lzma INPUT RECORD | unpack RECORD OUTPUT\n");
  return 2;
}
