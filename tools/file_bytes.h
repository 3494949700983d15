// Whole-file reads and writes through the core's CUFile.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Files of 2 GiB or more are refused: the core's file positions are signed 32-bit.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

// 0, or a one-line reason in `error` ("cannot be read: ...", "is 2 GiB or larger").
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes, std::wstring& error);
