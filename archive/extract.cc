// Extraction: the main setup program decoded, every entry copied verbatim with its file time,
// each file created inside the held target folder.
#include <memory>
#include <string>

#include "archive/sfx_archive.h"
#include "io/file_copy.h"
#include "io/package_record.h"
#include "progress/progress.h"

namespace {

constexpr ResultCode kInvalid = kErrInvalidFile;

// A failed creation or write must never come out as success.
ResultCode FailureCode(uint32_t error) {
  return error != 0 ? error : kErrCannotMake;
}

// Writes `length` bytes as the file `name` of `folder`. No partial file is left on failure.
ResultCode WriteWholeFile(CFolder& folder, const std::wstring& name, const uint8_t* bytes,
                          uint32_t length) {
  CUFile output;
  if (!folder.CreateChildFile(name, output)) return FailureCode(folder.LastError());
  uint32_t written = 0;
  if (!output.Write(bytes, length, &written) || written != length) {
    const ResultCode failure = FailureCode(output.LastError());
    output.Close();
    folder.DeleteChildFile(name);
    return failure;
  }
  output.Close();
  return 0;
}

}  // namespace

ResultCode SfxArchive::ExtractMain(CFolder& folder, const std::wstring& name) {
  // Decoded already while the check ran, or decoded now.
  std::unique_ptr<uint8_t[]> program = std::move(decodedMain_);
  uint32_t programLength = decodedMainLength_;
  decodedMainLength_ = 0;
  if (decodedFromOffset_ != mainOffset || decodedFromLength_ != mainLength) program.reset();
  if (!program &&
      ReadPackageRecordAt(file, mainOffset, mainLength, program, programLength) != kOk) {
    return kInvalid;
  }
  return WriteWholeFile(folder, name, program.get(), programLength);
}

ResultCode SfxArchive::ExtractAll(CFolder& folder) {
  uint32_t total = 0;
  for (const SfxEntry& entry : entries) total += entry.length;  // wraps, as the bar's range does
  SetProgressTotal(static_cast<int32_t>(total));
  for (const SfxEntry& entry : entries) {
    const ResultCode result = ExtractEntry(entry, folder);
    if (result != 0) return result;
  }
  return 0;
}

ResultCode SfxArchive::ExtractEntry(const SfxEntry& entry, CFolder& folder) {
  if (!IsBareFileName(entry.name)) return kErrInvalidName;
  if (!RegionIsPlausible(entry.offset, entry.length, file.GetSize())) return kInvalid;
  if (!SeekToOffset(file, entry.offset)) return kInvalid;
  CUFile output;
  if (!folder.CreateChildFile(entry.name, output)) return FailureCode(folder.LastError());
  // What lies past the end of the file is written as zeros, as a whole-entry read would have
  // delivered it. The bar moves with every chunk written, so that a large entry does not hold
  // it still; an entry's advances add up to its length.
  const bool hasBar = ProgressHasBar();
  const CopyResult copied =
      CopyFileBytes(file, output, entry.length, ShortSource::ZeroFilled, [hasBar](uint32_t part) {
        if (hasBar) AdvanceProgress(static_cast<int32_t>(part));
      });
  if (copied != CopyResult::Copied) {
    // A read error is the package's disk failing, never zeros in the entry.
    const ResultCode failure =
        copied == CopyResult::NoMemory     ? kErrNotEnoughMemory
        : copied == CopyResult::ReadFailed ? CopyReadFailure(file)
                                           : FailureCode(output.LastError());
    output.Close();
    folder.DeleteChildFile(entry.name);
    return failure;
  }
  output.SetTimes(entry.time);  // a file without its time is still usable
  output.Close();
  if (hasBar && entry.length == 0) AdvanceProgress(0);
  return 0;
}
