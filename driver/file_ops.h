// The driver's file services inside the held workspace: copies and deletions with retries.
// Every name is one component of the held folder; nothing is reached through a path that could
// have been swapped, or through a link.
#pragma once
#include <cstdint>
#include <string>

#include "base/scoped_override_for_testing.h"
#include "io/folder.h"
#include "io/gen_file.h"

// Copies the whole of `source` (open for reading) into the file `name` of `folder`. Returns 0,
// or the Win32 code of what failed (112 for a full disk; 0x20000011 when the source delivers
// fewer bytes than its size); a partial copy is deleted, so nothing short is ever left.
uint32_t CopyIntoFolder(CUFile& source, CFolder& folder, const std::wstring& name);

// CopyIntoFolder from the file `from` of `folder` to its file `to`, with up to 10 attempts
// while the failure is a sharing violation or denied access (a scanner holding the file), with
// a pause of 200 ms after each. Other failures (a full disk) end it at once. 0 or the code.
uint32_t CopyInFolderWithRetry(CFolder& folder, const std::wstring& from, const std::wstring& to);

// Up to 10 attempts of deleting the file `name` of `folder`, paused like the copy. Attributes
// are not changed, so a read-only file stays. True on success.
bool DeleteInFolderWithRetry(CFolder& folder, const std::wstring& name);

// Up to 10 attempts of deleting the file at `path`, paused like the copy: only for files
// outside the workspace (an installed product's own setup program). True on success.
bool DeleteFileWithRetry(const std::wstring& path);

// The pause between retries. Tests install their own with ScopedRetrySleepForTesting, so a
// retry loop that never succeeds costs no wall time.
using RetrySleepFunction = void (*)(uint32_t milliseconds);
RetrySleepFunction& RetrySleepSlot();  // Sleep unless a test installed another
using ScopedRetrySleepForTesting = ScopedOverrideForTesting<RetrySleepSlot>;

// Pauses with the installed function (Sleep unless a test replaced it).
void RetryPause(uint32_t milliseconds);

constexpr int kFileRetryAttempts = 10;
constexpr uint32_t kFileRetryPauseMs = 200;
