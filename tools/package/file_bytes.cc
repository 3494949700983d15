/*
 * Reads a file whole or front to back in pieces through CUFile, after ExaminePath shows a regular
 * file below kMaxFileSize. ReadWholeFile sizes its buffer from the length FileInput saw at Open
 * and loops Read until the buffer is full. FileInput counts the bytes it has handed out against
 * that length, so bytes added later are never read.
 */
#include "tools/package/file_bytes.h"

#include <algorithm>

#include "tools/package/tool_platform.h"

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes, std::wstring& error) {
  FileInput file;
  if (!file.Open(path, error)) return false;
  bytes.resize(file.size());
  // Read may hand over fewer bytes than asked, so the loop moves on by each count until the buffer
  // is full or a Read fails.
  for (size_t done = 0, count = 0; done < bytes.size(); done += count) {
    if (!file.Read(bytes.data() + done, bytes.size() - done, count)) {
      error = file.error();
      return false;
    }
  }
  return true;
}

bool FileInput::Open(const std::wstring& path, std::wstring& error) {
  PathFacts facts;
  if (!ExaminePath(path, facts)) {
    error = L"cannot be read: " + LastSystemErrorText();
    return false;
  }
  if (!facts.isRegularFile) {
    error = L"is not a regular file";
    return false;
  }
  if (facts.size > kMaxFileSize) {
    error = L"is 2 GiB or larger, beyond what a package can hold";
    return false;
  }
  if (!file_.OpenRead(path.c_str())) {
    error = L"cannot be opened: " + SystemErrorText(file_.LastError());
    return false;
  }
  size_ = file_.GetSize();
  done_ = 0;
  return true;
}

bool FileInput::Read(uint8_t* buffer, size_t capacity, size_t& count) {
  count = 0;
  // Capped at what is left of the length seen at Open, so a file grown since then still gives
  // exactly size_ bytes. Once all are given, Read reports count 0 and succeeds.
  const uint32_t wanted = static_cast<uint32_t>(std::min<size_t>(capacity, size_ - done_));
  if (wanted == 0) return true;
  uint32_t got = 0;
  file_.Read(buffer, wanted, &got);
  if (got == 0) {
    const uint32_t code = file_.LastError();
    // The error code is saved before the seek can replace it. The end position then tells a file
    // cut shorter since Open (end 100 for size_ 150) apart from a plain read failure.
    const int32_t end = file_.Seek(0, kSeekEnd);
    if (end >= 0 && static_cast<uint32_t>(end) < size_) {
      error_ = L"cannot be read: it ended after " + std::to_wstring(done_) + L" of its " +
               std::to_wstring(size_) + L" bytes (was it changed while being read?)";
    } else {
      error_ = L"cannot be read: " + SystemErrorText(code);
    }
    return false;
  }
  // A read cut short hands over what it got; the next one tells why it stopped.
  done_ += got;
  count = got;
  return true;
}
