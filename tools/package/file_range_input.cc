/*
 * Reads a byte range of a listed tree file and checks the file still matches its listing. Open
 * checks that the range lies within the listed size, opens the file, requires the same size and
 * seeks to the offset. Read hands out the range in pieces. CheckUnchanged, called once the range
 * is consumed, compares size and modification time again. ReadFileRange runs these three in order
 * into one buffer.
 */
#include "tools/package/file_range_input.h"

#include <algorithm>

#include "tools/package/file_bytes.h"
#include "tools/package/tool_platform.h"

namespace {

const wchar_t kChanged[] = L"changed while the package was built; build again";

}  // namespace

bool FileRangeInput::Open(const TreeFileInput& file, uint64_t offset, uint64_t length,
                          std::wstring& error) {
  file_ = &file;
  left_ = length;
  const std::wstring shown = L"'" + file.source + L"' ";
  // Written so that nothing overflows: offset 10 with length 5 in a 12-byte file fails, since 5 >
  // 12 - 10. The kMaxFileSize bound also keeps the int32_t seek cast below exact.
  if (file.size > kMaxFileSize || offset > file.size || length > file.size - offset) {
    error = shown + L"is read outside its bytes";
    return false;
  }
  if (!handle_.OpenRead(file.source.c_str())) {
    error = shown + L"cannot be opened: " + SystemErrorText(handle_.LastError());
    return false;
  }
  if (handle_.GetSize() != file.size) {
    error = shown + kChanged;
    return false;
  }
  if (handle_.Seek(static_cast<int32_t>(offset), kSeekBegin) != static_cast<int32_t>(offset)) {
    error = shown + L"cannot be read: " + SystemErrorText(handle_.LastError());
    return false;
  }
  return true;
}

bool FileRangeInput::Read(uint8_t* buffer, size_t capacity, size_t& count) {
  count = 0;
  // left_ counts what remains of the range, so reads stop at the range's end even when the file
  // goes on beyond it.
  const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(capacity, left_));
  if (wanted == 0) return true;
  uint32_t got = 0;
  handle_.Read(buffer, wanted, &got);
  // No bytes while part of the range is still due means either that the file ended early, reported
  // as changed, or that the read itself failed.
  if (got == 0) {
    error_ = L"'" + file_->source + L"' " +
             (handle_.ReadReachedEnd() ? std::wstring(kChanged)
                                       : L"cannot be read: " + SystemErrorText(handle_.LastError()));
    return false;
  }
  left_ -= got;
  count = got;
  return true;
}

bool FileRangeInput::CheckUnchanged(std::wstring& error) const {
  PathFacts facts;
  if (!ExaminePath(file_->source, facts) || facts.size != file_->size ||
      facts.modifiedSeconds != file_->modifiedSeconds) {
    error = L"'" + file_->source + L"' " + kChanged;
    return false;
  }
  return true;
}

bool ReadFileRange(const TreeFileInput& file, uint64_t offset, uint64_t length, uint8_t* out,
                   std::wstring& error) {
  FileRangeInput input;
  if (!input.Open(file, offset, length, error)) return false;
  for (uint64_t done = 0; done < length;) {
    size_t count = 0;
    if (!input.Read(out + done, static_cast<size_t>(length - done), count)) {
      error = input.error();
      return false;
    }
    if (count == 0) {
      error = L"'" + file.source + L"' " + kChanged;
      return false;
    }
    done += count;
  }
  // The size and time check comes only after every byte is read, so a change made while the range
  // was being read is caught too.
  return input.CheckUnchanged(error);
}
