// Installing a package's tree (archive/tree_layout.h) from the bootstrapper's workspace: the
// layout entry read and checked, then every file decoded from its sources in one pass
// (archive/tree_reader.h) into a held target folder. Streaming: a file is never held whole, so
// memory stays bounded whatever its size. The C interface (sfxentry.h) and the stock setup both
// stand on these steps.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/tree_layout.h"
#include "auth/signing.h"
#include "base/result_codes.h"
#include "io/folder.h"

namespace sfxentry {

// The layout entry as it lies in the workspace (record and block), and decoded: a layout of
// 100,000 files takes a few MiB, so anything near these is not one of ours.
constexpr uint32_t kMaxLayoutEntrySize = 256u << 20;
constexpr uint32_t kMaxLayoutSize = 256u << 20;

// Decodes a layout entry's bytes: with `key0` its key-0 block is checked first (as
// CheckRecordSignature) and only the signed bytes are decoded; then the layout is checked
// (tree_layout::Decode). An SFXENTRY_ code: _OK, _NO_SIGNATURE, _SIGNATURE, _NOT_A_RECORD,
// _TRUNCATED, _CORRUPT, _TOO_LARGE (decoded larger than kMaxLayoutSize), _LAYOUT, _MEMORY.
int DecodeLayoutEntry(const uint8_t* bytes, uint32_t length, const DsaKeyPair* key0,
                      tree_layout::Layout& layout);

// The same for the file `name` of the held `workspace` (the layout entry, tree_layout::kEntryName,
// as the bootstrapper writes it), read whole: also _OPEN (missing, or a link) and _READ;
// _TOO_LARGE above kMaxLayoutEntrySize.
int ReadLayoutEntry(CFolder& workspace, const std::wstring& name, const DsaKeyPair* key0,
                    tree_layout::Layout& layout);

// The layout entry's name in the workspace.
std::wstring LayoutEntryName();

// Called after every piece written with the bytes written so far and the total of the files
// being installed; false stops the install (1223).
using TreeProgress = std::function<bool(uint64_t done, uint64_t total)>;

struct TreeInstallOptions {
  const std::vector<bool>* wanted = nullptr;  // by file index; null: every file and every folder
  TreeProgress progress;                      // may be empty
};

// Why an install stopped: the code, the system's error behind a write fault, and the path
// (UTF-8, '/'-separated, inside the tree) of the file or folder, or the source entry's name.
struct TreeFailure {
  ResultCode code = kOk;
  uint32_t systemError = 0;
  std::string path;
};

// Installs the files of `layout` (those `options.wanted` names) under the held `target`, their
// sources read from the held `workspace`. Each folder on a file's path is created or taken and
// held relative to its parent, never through a link; each file is written to a temporary name
// in its folder and renamed into place, its time set, only once its size and SHA-256 matched.
// With every file wanted, the layout's empty folders are made too.
//
// The record sources are not signature-checked one by one: the layout is (ReadLayoutEntry with
// a key), and its SHA-256 of every file authenticates that file's bytes wherever they came from.
//
// 0, or failure.code: 2 for a source missing from the workspace; 1006 for a source that does not
// decode, or a file whose bytes do not match (nothing of it stays in the target); 8 without
// memory; 4395 for a folder of the tree that is a link or junction, 267 for one that is a file;
// 29 for a file that cannot be created, written or renamed (the system's code in systemError);
// 1223 when the progress said stop; another Win32 code when a folder cannot be made.
ResultCode InstallTree(const tree_layout::Layout& layout, CFolder& workspace, CFolder& target,
                       const TreeInstallOptions& options, TreeFailure& failure);

// A layout path's components as wide names ('/' separates them; tree_path keeps them apart).
std::vector<std::wstring> PathComponents(const std::string& path);

}  // namespace sfxentry
