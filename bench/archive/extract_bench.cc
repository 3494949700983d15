// ExtractAll of a ~100 MB package (20 entries, text-like and random) beside `cp` of the package
// file, in the same run on the same page-cached bytes, the order alternating from round to
// round. Prints each round, the medians and the throughput ratio. Works in a fresh folder under
// /tmp and removes it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/sfx_archive.h"
#include "support/test_keys.h"
#include "auth/signing.h"
#include "io/package_record.h"
#include "support/sample_data.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 20;
constexpr size_t kTextEntrySize = 4u << 20;    // compresses to about a quarter
constexpr size_t kRandomEntrySize = 9u << 20;  // stored as it is
constexpr int kRounds = 7;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

Bytes Chunk(const char* tag, const Bytes& body) {
  Bytes chunk(tag, tag + 4);
  Append(chunk, U32(static_cast<uint32_t>(body.size())));
  Append(chunk, body);
  return chunk;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

bool SignedBlock(const DsaKeyPair& key, const Bytes& signedBytes, Bytes& block) {
  uint8_t digest[kMd5Size];
  Md5(signedBytes.data(), signedBytes.size(), digest);
  uint8_t signature[kSignatureSize];
  if (DsaSign(key, digest, kMd5Size, signature) != kOk) return false;
  block = MakeBinarySignatureBlock(signature);
  return true;
}

// The container as the bootstrapper reads it; entry records in zlib to keep the set-up short.
bool BuildPackage(const std::vector<DsaKeyPair>& keys, Bytes& file, uint64_t& entryBytes) {
  Bytes block;
  file = RandomBytes(64 << 10, 99);
  if (!SignedBlock(keys[0], file, block)) return false;
  Append(file, block);

  Bytes list;
  entryBytes = 0;
  for (int i = 0; i < kEntries; ++i) {
    const Bytes content =
        i % 2 == 0 ? TextLikeBytes(kTextEntrySize, i) : RandomBytes(kRandomEntrySize, i);
    Bytes record;
    if (WritePackageRecord(PackageCodec::Zlib, content.data(), static_cast<uint32_t>(content.size()),
                           record) != kOk ||
        !SignedBlock(keys[0], record, block)) {
      return false;
    }
    Append(record, block);
    const auto offset = static_cast<uint32_t>(file.size());
    const auto length = static_cast<uint32_t>(record.size());
    Append(file, record);
    entryBytes += length;
    Append(list, Chunk("FILE", [&] {
             Bytes body = Chunk("NAME", Text("entry" + std::to_string(i) + ".pkg"));
             Bytes location = U32(offset);
             Append(location, U32(length));
             Append(location, U32(1700000000));
             Append(body, Chunk("PTRL", location));
             return body;
           }()));
  }

  Bytes directory = Chunk("MODE", Text("extract"));
  Append(directory, Chunk("SFXN", Text("Bench Suite")));
  Append(directory, Chunk("CMDL", Text("/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%")));
  Append(directory, Chunk("LIST", list));
  Bytes record;
  if (WritePackageRecord(PackageCodec::Zlib, directory.data(),
                         static_cast<uint32_t>(directory.size()), record) != kOk ||
      !SignedBlock(keys[0], record, block)) {
    return false;
  }
  const auto directoryOffset = static_cast<uint32_t>(file.size());
  Append(file, record);
  Append(file, block);
  Append(file, U32(directoryOffset));
  Append(file, Text("QVRsetupSelfExt2"));
  if (!SignedBlock(keys[1], file, block)) return false;
  Append(file, block);
  return true;
}

// cp started directly (no shell), so that only its own process start is added to its time.
bool Copy(const fs::path& from, const fs::path& to) {
  std::string source = from.string(), target = to.string();
  char program[] = "cp";
  char* const argv[] = {program, source.data(), target.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "cp", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const std::vector<DsaKeyPair>& keys = TestKeys();

  char folderTemplate[] = "/tmp/sfx_extract_bench_XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) {
    std::perror("extract_bench: mkdtemp");
    return 1;
  }
  const fs::path folder = folderTemplate;
  const fs::path packagePath = folder / "package.exe";
  int status = 1;
  do {
    auto start = Clock::now();
    Bytes file;
    uint64_t entryBytes = 0;
    if (!BuildPackage(keys, file, entryBytes)) {
      std::fprintf(stderr, "extract_bench: building the package failed\n");
      break;
    }
    std::ofstream(packagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const double packageMb = file.size() / 1e6;
    std::printf("package: %.1f MB (%d entries, %.1f MB of entry bytes), built in %.1f s\n",
                packageMb, kEntries, entryBytes / 1e6, Seconds(start));
    file = Bytes();

    SfxArchive archive;
    start = Clock::now();
    const ResultCode opened = archive.Open(packagePath.wstring().c_str());
    if (opened != 0) {
      std::fprintf(stderr, "extract_bench: Open returned %u\n", opened);
      break;
    }
    std::printf("Open (authentication of the whole file, directory): %.3f s\n", Seconds(start));

    sync();  // the package's own write-back must not land in the first round

    std::vector<double> extractRates, copyRates, ratios;
    bool failed = false;
    for (int round = 1; round <= kRounds && !failed; ++round) {
      const fs::path out = folder / "out";
      const fs::path copy = folder / "copy.exe";
      fs::create_directory(out);
      double extractSeconds = 0, copySeconds = 0;
      for (int step = 0; step < 2 && !failed; ++step) {
        const bool extractNow = (step == 0) == (round % 2 == 1);
        start = Clock::now();
        if (extractNow) {
          CFolder target;
          const int32_t extracted =
              target.Hold(out.wstring().c_str()) ? archive.ExtractAll(target) : -2;
          extractSeconds = Seconds(start);
          if (extracted != 0) {
            std::fprintf(stderr, "extract_bench: ExtractAll returned %d\n", extracted);
            failed = true;
          }
        } else {
          const bool copied = Copy(packagePath, copy);
          copySeconds = Seconds(start);
          if (!copied) {
            std::fprintf(stderr, "extract_bench: cp failed\n");
            failed = true;
          }
        }
      }
      if (failed) break;

      extractRates.push_back(entryBytes / 1e6 / extractSeconds);
      copyRates.push_back(packageMb / copySeconds);
      ratios.push_back(extractRates.back() / copyRates.back());
      std::printf("round %d: ExtractAll %.3f s (%.0f MB/s), cp %.3f s (%.0f MB/s), ratio %.2fx\n",
                  round, extractSeconds, extractRates.back(), copySeconds, copyRates.back(),
                  ratios.back());
      fs::remove_all(out);
      fs::remove(copy);
      sync();
    }
    if (failed) break;

    std::printf("median of %d rounds: ExtractAll %.0f MB/s, cp %.0f MB/s\n", kRounds,
                Median(extractRates), Median(copyRates));
    std::printf("throughput ratio ExtractAll/cp (median of the rounds): %.2fx (target >= 0.80x)\n",
                Median(ratios));
    status = 0;
  } while (false);

  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
