#include "driver/file_ops.h"

#include <windows.h>

#include "base/result_codes.h"
#include "io/file_copy.h"

namespace {

void SystemSleep(uint32_t milliseconds) { Sleep(milliseconds); }


// Up to 10 attempts, with the pause after every failed one (the tenth included).
template <typename Attempt>
bool Retry(Attempt attempt) {
  for (int i = 0; i < kFileRetryAttempts; ++i) {
    if (attempt()) return true;
    RetryPause(kFileRetryPauseMs);
  }
  return false;
}

// Worth another attempt: somebody else has the file open for the moment.
bool IsPassing(uint32_t error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

}  // namespace

RetrySleepFunction& RetrySleepSlot() {
  static RetrySleepFunction sleep = SystemSleep;
  return sleep;
}

void RetryPause(uint32_t milliseconds) { RetrySleepSlot()(milliseconds); }

uint32_t CopyIntoFolder(CUFile& source, CFolder& folder, const std::wstring& name) {
  const uint32_t size = source.GetSize();
  if (source.Seek(0, kSeekBegin) != 0) return kErrInvalidHandle;
  CUFile target;
  if (!folder.CreateChildFile(name, target)) return folder.LastError();
  // Copied in bounded chunks: copying the installer itself for a relaunch must not need
  // memory of its size.
  const CopyResult copied = CopyFileBytes(source, target, size, ShortSource::Fails);
  if (copied == CopyResult::Copied) return kOk;
  const uint32_t failure = copied == CopyResult::NoMemory      ? kErrNotEnoughMemory
                           : copied == CopyResult::SourceShort ? kResultBadRecord
                           : copied == CopyResult::ReadFailed  ? CopyReadFailure(source)
                           : target.LastError() != 0           ? target.LastError()
                                                               : kErrDiskFull;
  target.Close();
  folder.DeleteChildFile(name);
  return failure;
}

uint32_t CopyInFolderWithRetry(CFolder& folder, const std::wstring& from, const std::wstring& to) {
  uint32_t result = kOk;
  for (int attempt = 0; attempt < kFileRetryAttempts; ++attempt) {
    CUFile source;
    result = folder.OpenChildFile(from, source) ? CopyIntoFolder(source, folder, to) : folder.LastError();
    if (result == kOk || !IsPassing(result)) return result;
    RetryPause(kFileRetryPauseMs);
  }
  return result;
}

bool DeleteInFolderWithRetry(CFolder& folder, const std::wstring& name) {
  return Retry([&] { return folder.DeleteChildFile(name); });
}

bool DeleteFileWithRetry(const std::wstring& path) {
  return Retry([&] { return DeleteFileW(path.c_str()) != FALSE; });
}
