// Whole-file reads and writes through the core's CUFile, and a file read in pieces.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "io/data_packer.h"
#include "io/gen_file.h"

// Files of 2 GiB or more are refused: the core's file positions are signed 32-bit.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

// 0, or a one-line reason in `error` ("cannot be read: ...", "is 2 GiB or larger").
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes, std::wstring& error);

// A file read front to back in pieces, for an entry too large to hold whole. It gives the
// length the file had when opened: more bytes written meanwhile are left out, and a file cut
// shorter meanwhile fails as unreadable.
class FileInput final : public PackerInput {
 public:
  // ReadWholeFile's checks and reasons.
  bool Open(const std::wstring& path, std::wstring& error);
  uint32_t size() const { return size_; }
  bool Read(uint8_t* buffer, size_t capacity, size_t& count) override;
  // Why Read failed, one line in ReadWholeFile's manner.
  const std::wstring& error() const { return error_; }

 private:
  CUFile file_;
  uint32_t size_ = 0;
  uint32_t done_ = 0;
  std::wstring error_;
};
