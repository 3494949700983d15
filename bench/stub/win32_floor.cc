// The Win32 floor of an installer's run: the bootstrapper's data path done the simplest
// sequential way in one process, with the same libraries. The signature is checked first (MD5
// over the signed range in large reads, then DSA), then the trailer and the directory are read,
// the main program is decoded in one call and written twice, every entry is read and written in
// large chunks, and every file written is deleted again. bench/stub/run times it under Wine
// beside the bootstrapper's full run; the phases' times are printed for reading by hand.
// Usage: win32_floor STUB PACKAGE FOLDER   (STUB: the stub whose keys the package carries)
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/sfx_archive.h"
#include "io/package_record.h"
#include "tools/package/key_block_image.h"

namespace {

constexpr DWORD kChunk = 1u << 20;

bool WriteFileWhole(const std::wstring& path, const uint8_t* bytes, DWORD length) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes, length, &written, nullptr) && written == length;
  CloseHandle(file);
  return ok;
}

bool CopyEntry(HANDLE package, const SfxEntry& entry, const std::wstring& path, uint8_t* chunk) {
  LARGE_INTEGER at;
  at.QuadPart = entry.offset;
  if (!SetFilePointerEx(package, at, nullptr, FILE_BEGIN)) return false;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (DWORD done = 0; ok && done < entry.length;) {
    const DWORD length = entry.length - done < kChunk ? entry.length - done : kChunk;
    DWORD count = 0;
    ok = ReadFile(package, chunk, length, &count, nullptr) && count == length &&
         WriteFile(file, chunk, length, &count, nullptr) && count == length;
    done += length;
  }
  CloseHandle(file);
  return ok;
}

// Seconds since the previous call.
double Lap() {
  static LARGE_INTEGER frequency, last;
  if (frequency.QuadPart == 0) {
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&last);
  }
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const double seconds = static_cast<double>(now.QuadPart - last.QuadPart) /
                         static_cast<double>(frequency.QuadPart);
  last = now;
  return seconds;
}

int Fail(const char* step) {
  std::fprintf(stderr, "win32_floor: %s failed\n", step);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: win32_floor STUB PACKAGE FOLDER\n");
    return 2;
  }
  DsaKeySet keys;
  std::wstring reason;
  if (!ReadInstallerKeySet(argv[1], keys, reason)) return Fail("reading the stub's keys");
  const std::wstring folder = argv[3];

  Lap();
  SfxArchive archive;
  if (archive.Open(argv[2], keys, SfxArchive::CheckOrder::CheckFirst) != 0) {
    return Fail("authentication and directory");
  }
  const double open = Lap();
  std::unique_ptr<uint8_t[]> program;
  uint32_t programLength = 0;
  if (ReadPackageRecordAt(archive.file, archive.mainOffset, archive.mainLength, program,
                          programLength) != kOk) {
    return Fail("decoding the main program");
  }
  const double decode = Lap();
  std::vector<std::wstring> written = {folder + L"\\" + package_format::kUnpackedSetupName,
                                       folder + L"\\" + package_format::kRunningSetupName};
  for (const std::wstring& path : written) {
    if (!WriteFileWhole(path, program.get(), programLength)) return Fail("writing the program");
  }
  program.reset();
  const double writeTwice = Lap();

  HANDLE package = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (package == INVALID_HANDLE_VALUE) return Fail("opening the package");
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
  for (const SfxEntry& entry : archive.entries) {
    written.push_back(folder + L"\\" + entry.name);
    if (!CopyEntry(package, entry, written.back(), chunk.get())) {
      CloseHandle(package);
      return Fail("copying an entry");
    }
  }
  CloseHandle(package);
  const double copy = Lap();
  for (const std::wstring& path : written) {
    if (!DeleteFileW(path.c_str())) return Fail("deleting a file");
  }
  std::printf("check_and_directory_s=%.3f decode_main_s=%.3f write_main_twice_s=%.3f "
              "copy_entries_s=%.3f delete_s=%.3f\n",
              open, decode, writeTwice, copy, Lap());
  return 0;
}
