#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "io/file_system.h"
#include "io/folder.h"
#include "io/utf8_path_posix.h"

namespace {

uint32_t CodeFromErrno(int error) {
  return error == ELOOP ? kErrReparsePoint : Win32CodeFromErrno(error);
}

// One component inside the held folder, in the file system's bytes; false for anything that
// could name another folder.
bool ComponentName(const std::wstring& name, std::string& utf8) {
  if (name.empty() || name == L"." || name == L".." ||
      name.find_first_of(L"/\\") != std::wstring::npos) {
    return false;
  }
  return WidePathToUtf8(name.c_str(), utf8);
}

// A regular file with no other name: writing to it cannot reach a file outside the folder.
bool IsPrivateRegularFile(int descriptor) {
  struct stat status;
  return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

// Why a folder open failed: a link in its place, something that is not a folder, or the
// system's own reason. (Linux reports a link as "not a folder" when both flags are given.)
uint32_t FolderOpenFailure(int at, const char* name) {
  const int error = errno;
  struct stat status;
  if ((error == ENOTDIR || error == ELOOP) && fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    return S_ISLNK(status.st_mode) ? kErrReparsePoint : kErrNotAFolder;
  }
  return CodeFromErrno(error);
}

}  // namespace

CFolder::~CFolder() { Release(); }


void CFolder::Release() {
  if (native_ >= 0) close(static_cast<int>(native_));
  native_ = -1;
}

bool CFolder::Hold(const wchar_t* path) {
  Release();
  std::string utf8;
  if (!WidePathToUtf8(path, utf8)) return Fail(kErrInvalidName);
  const int descriptor = open(utf8.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return Fail(FolderOpenFailure(AT_FDCWD, utf8.c_str()));
  native_ = descriptor;
  return true;
}

bool CFolder::HoldVolumeRoot(const wchar_t* root) { return Hold(root); }

bool CFolder::CreateChildFile(const std::wstring& name, CUFile& file) {
  std::string utf8;
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!ComponentName(name, utf8)) return Fail(kErrInvalidName);
  const int folder = static_cast<int>(native_);
  // 0666 before the umask: the POSIX form of "readable and writable, not read-only".
  int descriptor =
      openat(folder, utf8.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0 && errno == EEXIST) {
    // O_NONBLOCK: a FIFO planted under the name must not stall the open.
    descriptor = openat(folder, utf8.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0 && (!IsPrivateRegularFile(descriptor) || ftruncate(descriptor, 0) != 0 ||
                            fcntl(descriptor, F_SETFL, 0) != 0)) {
      close(descriptor);
      return Fail(kErrAlreadyExists);
    }
  }
  if (descriptor < 0) return Fail(CodeFromErrno(errno));
  if (!file.Adopt(descriptor)) {
    close(descriptor);
    return Fail(kErrInvalidHandle);
  }
  return true;
}

bool CFolder::CreateNewChildFile(const std::wstring& name, CUFile& file, bool ownerOnly) {
  std::string utf8;
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!ComponentName(name, utf8)) return Fail(kErrInvalidName);
  // O_EXCL already refuses an existing link; O_NOFOLLOW says so in the call itself.
  const int descriptor =
      openat(static_cast<int>(native_), utf8.c_str(),
             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0666);
  if (descriptor < 0) return Fail(errno == EEXIST ? kErrAlreadyExists : CodeFromErrno(errno));
  if (!file.Adopt(descriptor)) {
    close(descriptor);
    return Fail(kErrInvalidHandle);
  }
  return true;
}

bool CFolder::HasChild(const std::wstring& name) const {
  std::string utf8;
  struct stat status;
  return IsHeld() && ComponentName(name, utf8) &&
         fstatat(static_cast<int>(native_), utf8.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool CFolder::OpenChildFile(const std::wstring& name, CUFile& file) {
  std::string utf8;
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!ComponentName(name, utf8)) return Fail(kErrInvalidName);
  const int descriptor = openat(static_cast<int>(native_), utf8.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return Fail(CodeFromErrno(errno));
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      fcntl(descriptor, F_SETFL, 0) != 0 || !file.Adopt(descriptor)) {
    close(descriptor);
    return Fail(kErrInvalidHandle);
  }
  return true;
}

bool CFolder::CreateChildFolder(const std::wstring& name, CFolder& child) {
  std::string utf8;
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!ComponentName(name, utf8)) return Fail(kErrInvalidName);
  const int folder = static_cast<int>(native_);
  if (mkdirat(folder, utf8.c_str(), 0777) != 0 && errno != EEXIST) {
    return Fail(CodeFromErrno(errno));
  }
  const int descriptor =
      openat(folder, utf8.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return Fail(FolderOpenFailure(folder, utf8.c_str()));
  child.Release();
  child.native_ = descriptor;
  return true;
}

bool CFolder::DeleteChildFile(const std::wstring& name) {
  std::string utf8;
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!ComponentName(name, utf8)) return Fail(kErrInvalidName);
  // unlinkat removes the entry itself; a link's target is never touched.
  if (unlinkat(static_cast<int>(native_), utf8.c_str(), 0) != 0) return Fail(CodeFromErrno(errno));
  return true;
}

bool CFolder::RenameChildFile(const std::wstring& from, const std::wstring& to) {
  std::string utf8From;
  std::string utf8To;
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!ComponentName(from, utf8From) || !ComponentName(to, utf8To)) return Fail(kErrInvalidName);
  // renameat moves directory entries: a link under either name is never followed.
  const int folder = static_cast<int>(native_);
  if (renameat(folder, utf8From.c_str(), folder, utf8To.c_str()) != 0) {
    return Fail(CodeFromErrno(errno));
  }
  return true;
}

bool CFolder::WriteChildFileReplacing(const std::wstring& name, const std::wstring& temporaryName,
                                      const uint8_t* data, uint32_t length) {
  std::string utf8Name;
  std::string utf8Temporary;
  if (!IsHeld()) return Fail(kErrInvalidHandle);
  if (!ComponentName(name, utf8Name) || !ComponentName(temporaryName, utf8Temporary)) {
    return Fail(kErrInvalidName);
  }
  const int folder = static_cast<int>(native_);
  const int descriptor = openat(folder, utf8Temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (descriptor < 0) return Fail(errno == EEXIST ? kErrAlreadyExists : CodeFromErrno(errno));
  uint32_t error = kOk;
  uint32_t done = 0;
  while (error == kOk && done < length) {
    const ssize_t written = write(descriptor, data + done, length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? CodeFromErrno(errno) : kErrDiskFull;
    } else {
      done += static_cast<uint32_t>(written);
    }
  }
  if (error == kOk && fsync(descriptor) != 0) error = CodeFromErrno(errno);
  if (close(descriptor) != 0 && error == kOk) error = CodeFromErrno(errno);
  // renameat moves and replaces directory entries; a link under `name` is never followed.
  if (error == kOk && renameat(folder, utf8Temporary.c_str(), folder, utf8Name.c_str()) != 0) {
    error = CodeFromErrno(errno);
  }
  if (error != kOk) {
    unlinkat(folder, utf8Temporary.c_str(), 0);
    return Fail(error);
  }
  return true;
}
