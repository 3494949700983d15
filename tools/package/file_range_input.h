// A byte range of one of a tree's files, read front to back in pieces, and the check that the
// file is still the one the build was planned from: its size when opened and its size and
// modification time once the range is read. A build whose file changes meanwhile fails rather
// than write a layout that disagrees with its entries.
#pragma once
#include <cstdint>
#include <string>

#include "io/data_packer.h"
#include "io/gen_file.h"
#include "tools/package/tree_inputs.h"

class FileRangeInput final : public PackerInput {
 public:
  // Opens `file.source` and places the read at `offset`; false with a one-line reason.
  bool Open(const TreeFileInput& file, uint64_t offset, uint64_t length, std::wstring& error);
  // Gives the range's bytes, then 0 at its end; false when the file cannot be read or ends early.
  bool Read(uint8_t* buffer, size_t capacity, size_t& count) override;
  // Once the range is read: false when the file's size or time has changed since it was listed.
  bool CheckUnchanged(std::wstring& error) const;
  const std::wstring& error() const { return error_; }

 private:
  const TreeFileInput* file_ = nullptr;
  CUFile handle_;
  uint64_t left_ = 0;
  std::wstring error_;
};

// Reads the whole range into `out` (room for `length` bytes) and checks the file is unchanged.
bool ReadFileRange(const TreeFileInput& file, uint64_t offset, uint64_t length, uint8_t* out,
                   std::wstring& error);
