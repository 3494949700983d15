// The folder a setup program installs into, for programs in C++ that run elevated and write
// where others may write too (a folder under the user's profile, a folder made beforehand).
// The folder and every folder above it are held from the volume root down for as long as the
// object lives: none was reached through a link or junction, and while held none can be
// renamed, deleted or replaced (Windows; Wine enforces the same), so the folder's path keeps
// leading to the folder the files were written into.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/tree_layout.h"
#include "io/folder.h"
#include "io/gen_file.h"

namespace sfxentry {

class InstallFolder {
 public:
  // Holds `root` (a volume's root, such as "C:\") and then each of `components` below it in
  // turn, creating the missing ones. 0, or the Win32 code of the first folder that could not be
  // held: 4395 when it is a link or reparse point, 267 when it is not a folder.
  uint32_t Open(const std::wstring& root, const std::vector<std::wstring>& components);

  // The folder itself, held (io/folder.h); files and folders are made inside it through this.
  // Only valid after Open returned 0.
  CFolder& Folder() { return chain_.back(); }

  // Writes `data` as the file `name` (a bare name) of the folder, replacing a file there, never
  // through a link (WriteIntoFolder in entry_steps.h). SFXENTRY_OK or SFXENTRY_E_WRITE with the
  // system's code in `error`.
  int Write(const std::wstring& name, const uint8_t* data, uint32_t length, uint32_t& error);

  // Opens the file at `path` (its components, the last the file's name) below the folder for
  // reading, shared for reading only, and keeps it and the folders on its way open for as long
  // as this object lives: from then on nobody can write, rename or delete it, while it can
  // still be read and run. 0 when it now holds `size` bytes with this SHA-256 (it was not
  // changed or replaced since it was written); 1006 when it differs; else the code of the
  // failed open (a link or reparse point is refused, 4395).
  uint32_t HoldFile(const std::vector<std::wstring>& path, uint64_t size,
                    const uint8_t (&sha256)[tree_layout::kSha256Size]);

 private:
  std::vector<CFolder> chain_;
  std::vector<CFolder> heldFolders_;
  std::vector<std::unique_ptr<CUFile>> heldFiles_;
};

}  // namespace sfxentry
