#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/result_codes.h"
#include "io/file_system.h"
#include "io/utf8_path_posix.h"
#include "sfxentry/staged_file.h"

namespace sfxentry {

namespace {

uint32_t CodeFromErrno(int error) {
  return error == ELOOP ? kErrReparsePoint : Win32CodeFromErrno(error);
}

bool Utf8Name(const std::wstring& name, std::string& utf8) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(L"/\\") == std::wstring::npos && WidePathToUtf8(name.c_str(), utf8);
}

}  // namespace

uint32_t StagedFile::Create(CFolder& folder, const std::wstring& name) {
  Discard();
  std::string utf8;
  if (!folder.IsHeld()) return kErrInvalidHandle;
  if (!Utf8Name(name, utf8)) return kErrInvalidName;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::wstring temporary = TemporaryName(name, attempt);
    std::string utf8Temporary;
    if (!Utf8Name(temporary, utf8Temporary)) return kErrInvalidName;
    // O_EXCL with O_NOFOLLOW: anything already under the name, a dangling link too, is refused.
    const int descriptor =
        openat(static_cast<int>(folder.NativeHandle()), utf8Temporary.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      folder_ = &folder;
      name_ = name;
      temporaryName_ = temporary;
      native_ = descriptor;
      return kOk;
    }
    if (errno != EEXIST) return CodeFromErrno(errno);
  }
  return kErrAlreadyExists;
}

uint32_t StagedFile::Write(const uint8_t* bytes, size_t length) {
  if (native_ == -1) return kErrInvalidHandle;
  size_t done = 0;
  while (done < length) {
    const ssize_t written = write(static_cast<int>(native_), bytes + done, length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? CodeFromErrno(errno) : kErrDiskFull;
    done += static_cast<size_t>(written);
  }
  return kOk;
}

uint32_t StagedFile::Commit(int64_t seconds) {
  if (native_ == -1) return kErrInvalidHandle;
  const int descriptor = static_cast<int>(native_);
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                     {static_cast<time_t>(seconds), 0}};
  uint32_t error = futimens(descriptor, times) == 0 ? kOk : CodeFromErrno(errno);
  // close reports a write the file system could not complete (a full disk on NFS, ...).
  native_ = -1;
  if (close(descriptor) != 0 && error == kOk) error = CodeFromErrno(errno);
  std::string from;
  std::string to;
  const int folder = static_cast<int>(folder_->NativeHandle());
  WidePathToUtf8(temporaryName_.c_str(), from);
  WidePathToUtf8(name_.c_str(), to);
  // renameat replaces the directory entry itself: a link under the final name is never followed.
  if (error == kOk && renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
    error = CodeFromErrno(errno);
  }
  if (error != kOk) unlinkat(folder, from.c_str(), 0);
  folder_ = nullptr;
  return error;
}

void StagedFile::Discard() {
  if (native_ == -1) return;
  close(static_cast<int>(native_));
  native_ = -1;
  std::string from;
  // Only a name this object created; unlinkat removes the entry, never what a link points to.
  if (WidePathToUtf8(temporaryName_.c_str(), from)) {
    unlinkat(static_cast<int>(folder_->NativeHandle()), from.c_str(), 0);
  }
  folder_ = nullptr;
}

}  // namespace sfxentry
