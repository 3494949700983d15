// A file written in pieces under a temporary name inside a held folder (io/folder.h), given its
// final name only once it is complete and accepted: nobody ever sees a partial or unchecked file
// under the final name. The temporary file is created as a new file, exclusively (a name already
// taken, by a link too, is left alone and the next one tried), and written through its own
// handle; the rename happens inside the held folder, replacing a file (or a link, as itself) of
// the final name. Not flushed to disk before the rename: a tree of many small files would wait on
// the disk once per file, and a tree cut short by a power loss is incomplete anyway. Platform files: staged_file_posix.cc, staged_file_win.cc.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/folder.h"

namespace sfxentry {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file for `name` (a bare name) in `folder`, which must stay held until
  // Commit or Discard. 0, or the Win32 code of the failed create.
  uint32_t Create(CFolder& folder, const std::wstring& name);
  // Appends bytes. 0, or the Win32 code (112 for a short write the system gives no reason for).
  uint32_t Write(const uint8_t* bytes, size_t length);
  // Sets the file's write and access times to `seconds` since 1970 (UTC) and renames it to its
  // final name. 0, or the Win32 code; the temporary file is then removed.
  uint32_t Commit(int64_t seconds);
  // Removes the temporary file (through its handle on Windows, by its name in the held folder
  // natively). Nothing once committed or before Create.
  void Discard();

 private:
  CFolder* folder_ = nullptr;
  std::wstring name_;
  std::wstring temporaryName_;
  intptr_t native_ = -1;  // a HANDLE on Windows, a descriptor natively; -1 when none is open
};

// The temporary name of try `attempt` for `name`: the first is name.sfxentry-partial.
std::wstring TemporaryName(const std::wstring& name, int attempt);
constexpr int kTemporaryNameAttempts = 16;

}  // namespace sfxentry
