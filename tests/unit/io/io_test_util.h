// Small helpers for the io tests: a scoped temporary folder, deterministic test data, and a
// record writer that builds header bytes by hand and payloads with zlib and the LZMA SDK
// directly, independent of the library's own encoder.
#pragma once
#include <LzmaEnc.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace io_test {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Compressible bytes with the texture of an executable: repeated instruction patterns,
// import names and small tables, varied by a pseudo-random stream.
inline Bytes ProgramLikeBytes(size_t length, uint32_t seed) {
  static const char* const kNames[] = {"GetProcAddress", "LoadLibraryW", "CreateFileW",
                                       "ReadFile", "CloseHandle", "MessageBoxW"};
  std::mt19937 random(seed);
  Bytes bytes;
  bytes.reserve(length);
  while (bytes.size() < length) {
    switch (random() % 4) {
      case 0: {
        const uint8_t prologue[] = {0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC,
                                    static_cast<uint8_t>(random() % 0x80)};
        bytes.insert(bytes.end(), std::begin(prologue), std::end(prologue));
        break;
      }
      case 1: {
        const char* name = kNames[random() % 6];
        bytes.insert(bytes.end(), name, name + std::char_traits<char>::length(name) + 1);
        break;
      }
      case 2:
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(random()));
        break;
      default: {
        uint32_t value = random() % 0x10000;
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        break;
      }
    }
  }
  bytes.resize(length);
  return bytes;
}

inline Bytes ZlibStream(const Bytes& data, int level = 9) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out(length);
  EXPECT_EQ(Z_OK, compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()),
                            level));
  out.resize(length);
  return out;
}

inline void* SdkAlloc(void*, size_t size) { return ::operator new(size, std::nothrow); }
inline void SdkFree(void*, void* address) { ::operator delete(address); }

// 5 property bytes and the raw stream, made by the SDK with a small dictionary so that tests
// stay fast; `endMark` adds the end-of-stream marker other encoders write.
inline Bytes LzmaPayload(const Bytes& data, bool endMark = false) {
  ISzAlloc alloc = {SdkAlloc, SdkFree};
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = 1 << 16;
  props.numThreads = 1;
  Bytes out(data.size() + data.size() / 2 + 1024);
  SizeT streamLength = out.size() - 5;
  SizeT propsLength = 5;
  EXPECT_EQ(SZ_OK, LzmaEncode(out.data() + 5, &streamLength, data.data(), data.size(), &props,
                              out.data(), &propsLength, endMark ? 1 : 0, nullptr, &alloc,
                              &alloc));
  out.resize(streamLength + 5);
  return out;
}

inline void PutU32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Header (magic, unpacked size, packed size) followed by the payload.
inline Bytes RecordBytes(const char* magic, uint32_t unpacked, const Bytes& payload) {
  Bytes record(24);
  std::copy(magic, magic + 16, record.begin());
  PutU32(record, 16, unpacked);
  PutU32(record, 20, static_cast<uint32_t>(payload.size()));
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

}  // namespace io_test
