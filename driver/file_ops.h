// The driver's file services over the Win32 file functions: copies and deletions with retries,
// the workspace's removal and the descriptor searches. Paths are UTF-16 of any length the file
// system accepts.
#pragma once
#include <cstdint>
#include <string>

// Up to 10 attempts of an overwriting copy, with a pause of 200 ms after every failed attempt
// (the tenth included). Nothing is reported; true when a copy succeeded.
bool CopyFileWithRetry(const std::wstring& existing, const std::wstring& target);

// Up to 10 attempts of deleting the file, paused like CopyFileWithRetry. True on success.
bool DeleteFileWithRetry(const std::wstring& path);

// Deletes the files matching `pattern` in each folder that `path` names (it may hold
// wildcards), descending into subfolders when `descend` is set, then removes each folder.
// Returns 0, or the last non-zero error of a folder removal (nested ones included); failed file
// deletions do not count. Attributes are never changed, so a read-only file stays. A path that
// names nothing returns 0.
uint32_t DeleteFolder(const std::wstring& path, const wchar_t* pattern, bool descend);

// True when `folder` holds an entry matching "part-prg*.zpv".
bool HasPartFile(const std::wstring& folder);

// The name of the first entry matching "prod-*.zpv" in `folder`, in the file system's order.
bool FindProductDescriptor(const std::wstring& folder, std::wstring* name);

// The pause between retries. Tests install their own with ScopedRetrySleep, so a retry loop
// that never succeeds costs no wall time.
using RetrySleepFunction = void (*)(uint32_t milliseconds);
class ScopedRetrySleep {
 public:
  explicit ScopedRetrySleep(RetrySleepFunction sleep);
  ~ScopedRetrySleep();  // restores the previous pause
  ScopedRetrySleep(const ScopedRetrySleep&) = delete;
  ScopedRetrySleep& operator=(const ScopedRetrySleep&) = delete;

 private:
  RetrySleepFunction previous_;
};

constexpr int kFileRetryAttempts = 10;
constexpr uint32_t kFileRetryPauseMs = 200;
