// Extraction: the main setup program decoded, every entry copied verbatim with its file time.
#include <memory>
#include <string>

#include "archive/entry_path.h"
#include "archive/sfx_archive.h"
#include "io/file_system.h"
#include "io/package_record.h"
#include "progress/progress.h"

namespace {

constexpr int32_t kInvalid = static_cast<int32_t>(kErrInvalidFile);

// Offsets from the directory are untrusted: one beyond the signed 32-bit positions cannot be
// reached, and reading from wherever the file happened to be would write the wrong bytes.
bool SeekTo(CGenFile& file, uint32_t offset) {
  if (offset > INT32_MAX) return false;
  return file.Seek(static_cast<int32_t>(offset), kSeekBegin) == static_cast<int32_t>(offset);
}

// A failed creation or write must never come out as success.
int32_t FailureCode(const CUFile& target) {
  const uint32_t error = target.LastError();
  return static_cast<int32_t>(error != 0 ? error : kErrCannotMake);
}

}  // namespace

int32_t SfxArchive::ExtractMain(const wchar_t* target) {
  if (!SeekTo(file, mainOffset)) return kInvalid;
  std::unique_ptr<uint8_t[]> program;
  uint32_t programLength = 0;
  {
    BlockGuard record(file, file.ReadBlock(mainLength));
    if (record.get() == nullptr) return kInvalid;
    CMFile view;
    view.Open(static_cast<const uint8_t*>(record.get()), mainLength);
    if (ReadPackageRecord(view, program, programLength) != kOk) return kInvalid;
  }

  CUFile output;
  if (!output.Create(target)) return static_cast<int32_t>(kErrCannotMake);
  uint32_t written = 0;
  if (!output.Write(program.get(), programLength, &written) || written != programLength) {
    output.Close();
    DeleteFileByPath(target);
    return static_cast<int32_t>(kErrCannotMake);
  }
  output.Close();
  return 0;
}

int32_t SfxArchive::ExtractAll(const wchar_t* folder) {
  uint32_t total = 0;
  for (const SfxEntry& entry : entries) total += entry.length;  // wraps, as the bar's range does
  SetProgressTotal(static_cast<int32_t>(total));
  for (const SfxEntry& entry : entries) {
    const int32_t result = ExtractEntry(entry, folder);
    if (result != 0) return result;
  }
  return 0;
}

int32_t SfxArchive::ExtractEntry(const SfxEntry& entry, const wchar_t* folder) {
  if (!IsBareFileName(entry.name)) return static_cast<int32_t>(kErrInvalidName);
  if (!SeekTo(file, entry.offset)) return kInvalid;
  BlockGuard block(file, file.ReadBlock(entry.length));
  if (block.get() == nullptr) return static_cast<int32_t>(kErrNotEnoughMemory);

  const std::wstring path = EntryTargetPath(folder, entry.name);
  CUFile output;
  if (!output.Create(path.c_str())) return FailureCode(output);
  uint32_t written = 0;
  if (!output.Write(block.get(), entry.length, &written) || written != entry.length) {
    const int32_t failure = FailureCode(output);
    output.Close();
    DeleteFileByPath(path.c_str());
    return failure;
  }
  output.Close();

  if (ProgressHasBar()) AdvanceProgress(static_cast<int32_t>(entry.length));
  SetFileTimesByPath(path.c_str(), entry.time);  // a file without its time is still usable
  return 0;
}
