// A folder held open for as long as the object lives. Everything inside it is created, opened
// and deleted relative to the held folder, never through a path that could have been swapped
// in the meantime, and never through a link: an elevated program writing into a folder that
// others can reach must not be redirected by a rename or a planted link.
//
// On Windows the folder is held without delete sharing, so no other process can rename or
// delete it while it is held. On POSIX it is held as a directory descriptor (others can still
// rename it there, but every operation stays inside the held directory).
#pragma once
#include <cstdint>
#include <string>

#include "io/gen_file.h"
#include "base/result_codes.h"

class CFolder {
 public:
  CFolder() = default;
  ~CFolder();
  CFolder(CFolder&& other) noexcept;
  CFolder& operator=(CFolder&& other) noexcept;
  CFolder(const CFolder&) = delete;
  CFolder& operator=(const CFolder&) = delete;

  // Holds an existing folder. False (LastError set) when it is missing or not a folder (267),
  // or when the path's last component is a link or reparse point (4395).
  bool Hold(const wchar_t* path);
  // Holds the root folder of a volume ("C:\\", "\\\\server\\share\\"), checked by its handle only:
  // a volume's root is not a link anyone can plant, while Wine reports a drive its configuration
  // maps through a host link (Z: to /) as one when asked by path.
  bool HoldVolumeRoot(const wchar_t* root);
  bool IsHeld() const;
  void Release();

  // Creates the file `name` (a bare name) in this folder and opens it read/write in `file`
  // (which must be closed): a new file, or an existing regular file with a single link, which
  // is truncated. A link, folder or device in its place is refused, never written through.
  bool CreateChildFile(const std::wstring& name, CUFile& file);
  // Creates `name` as a new file, exclusively: anything already there under the name (a file,
  // a folder, a link, even a dangling one) is refused (183) and never written through.
  // `ownerOnly`: only the file's owner may read or write it, from its creation on (mode 0600,
  // or a protected DACL with one entry for the owner); otherwise the usual permissions.
  bool CreateNewChildFile(const std::wstring& name, CUFile& file, bool ownerOnly);
  // True when the folder holds anything under `name`: a file, a folder, or a link (not
  // followed). Wine shows a dangling host link to nobody, so there it is seen only when made.
  bool HasChild(const std::wstring& name) const;
  // Opens an existing regular file of this folder for reading; a link is refused.
  bool OpenChildFile(const std::wstring& name, CUFile& file);
  // Creates the sub-folder `name`, or takes an existing one, and holds it (as Hold does). A link
  // or reparse point under the name is refused (4395), never followed; something that is not a
  // folder, 267.
  bool CreateChildFolder(const std::wstring& name, CFolder& child);
  // Deletes the file `name` of this folder: the entry itself, never what a link points to.
  bool DeleteChildFile(const std::wstring& name);
  // Gives the file `from` of this folder the name `to`, replacing a file there. Both are single
  // components resolved inside the held folder, never through a link (a link under `to` is
  // replaced as itself).
  bool RenameChildFile(const std::wstring& from, const std::wstring& to);
  // Writes `length` bytes as the file `name` of this folder, replacing a file there: into the
  // new file `temporaryName`, created exclusively (anything already under that name, a link
  // too, is refused with 183 and left alone), then renamed to `name` inside this folder. On
  // Windows the rename goes through the handle the bytes were written with, held without
  // sharing, so nothing can be swapped in between. A link under `name` is replaced as itself,
  // never followed. On failure the temporary file is removed and `name` is left as it was.
  bool WriteChildFileReplacing(const std::wstring& name, const std::wstring& temporaryName,
                               const uint8_t* data, uint32_t length);

  // The Win32 code of the last failure.
  uint32_t LastError() const { return lastError_; }
  // The platform's handle of the held folder (a HANDLE on Windows, a descriptor on POSIX), for
  // platform code that works inside the folder; -1 when nothing is held.
  intptr_t NativeHandle() const { return native_; }

 private:
  bool Fail(uint32_t error);
  bool HoldChecked(const wchar_t* path, const wchar_t* checkedByPath);  // Windows

  intptr_t native_ = -1;
  uint32_t lastError_ = 0;
};
