// Lays a package down behind a stub: the stub; a binary signature block over it (key 0); the
// entries, each a package record followed by its own binary block (key 0), or a stored entry's
// plain bytes alone; with a tree, the layout entry (archive/tree_layout.h) last; the directory
// record (zlib) with its block; the 20-byte trailer; the closing block. Entries are compressed
// on worker threads as they are read and written in their given order, and the signatures are
// deterministic, so the bytes do not depend on the thread count. What the build holds is the
// entries waiting to be written (see aheadPerThread) and each thread's encoder.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/tree_layout.h"
#include "io/package_record.h"
#include "tools/package/closing_block.h"
#include "tools/package/package_error.h"
#include "tools/package/package_directory.h"
#include "tools/package/package_signer.h"
#include "tools/package/tree_inputs.h"

// Offsets are 32-bit and the bootstrapper's file positions signed 32-bit.
constexpr uint64_t kMaxPackageSize = 0x7FFFFFFF;

// The key that signs the image block and every record's block.
constexpr int kRecordKeyIndex = 0;

// A byte range of one of the tree's files (BuildRequest::treeFiles).
struct InputPiece {
  uint32_t file = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
};

enum class InputForm : uint8_t {
  // `path` whole, packed as it is read: any size the package holds, never stored.
  WholeFile,
  // The pieces in order, read into memory and packed; written stored instead when the record
  // would not be at least 2 % smaller than the bytes.
  Pieces,
  // The pieces' plain bytes as the entry, copied as they are read.
  Stored,
};

struct PackageInput {
  std::wstring path;
  std::string name;  // 8-bit entry name, already checked
  // A program of ours with a key block (the stock setup): its copy in the package gets the
  // signing keys' public halves, as the stub does.
  bool stampKeys = false;
  InputForm form = InputForm::WholeFile;
  // Pieces and Stored: what the entry holds. WholeFile with a tree: the file's one piece, for
  // its digest (empty for the setup program, which the layout leaves out).
  std::vector<InputPiece> pieces = {};
};

// A stored entry is chosen when the record is more than this share (in percent) of the bytes.
constexpr uint64_t kStoredAbovePercent = 98;

struct BuildRequest {
  std::wstring stubPath;
  std::vector<PackageInput> entries;
  size_t mainIndex = 0;  // the setup program's entry, which CMDP names
  // The tree, when the package has one: the files the entries' pieces read, and the layout
  // whose source i is entry firstSourceEntry + i (payload_plan.h makes both). The builder fills
  // in each file's SHA-256 and time and each source's kind, and writes the layout entry last.
  std::vector<TreeFileInput> treeFiles;
  std::optional<tree_layout::Layout> layout;
  size_t firstSourceEntry = 1;
  std::string packageName;      // 8-bit
  std::string commandTemplate;  // 8-bit
  PackageCodec codec = PackageCodec::Lzma;
  AuthBlockKind closing = AuthBlockKind::BinarySignature;
  int closingKeyIndex = 1;
  unsigned threads = 1;
  // Entry times: `fixedTime` for every entry when set (--mtime), else each file's modification
  // time, no later than `latestTime` when that is set (SOURCE_DATE_EPOCH).
  std::optional<uint32_t> fixedTime;
  std::optional<uint32_t> latestTime;
  uint64_t maxPackageSize = kMaxPackageSize;
  // Called on the calling thread with the input bytes compressed so far and their total.
  std::function<void(uint64_t done, uint64_t total)> onProgress;
  // Polled on the calling thread; true stops the build as Interrupted, and the entries
  // being compressed at that moment at their next read.
  std::function<bool()> cancelled;
  // Entries are packed ahead of the writer while the records held (an entry being packed counts
  // its input size) stay within the largest input plus this much a thread; the next entry to
  // be written always starts. So two inputs that together pass that are packed one at a time.
  uint64_t aheadPerThread = 64u << 20;
};

struct BuildLayout {
  uint32_t stubSize = 0;  // the image block follows at this offset
  DirectoryContent directory;
  uint32_t directoryOffset = 0;
  uint32_t directoryLength = 0;  // record and its block
  uint32_t trailerOffset = 0;
  uint32_t closingOffset = 0;  // where the bytes after the trailer begin
  uint32_t size = 0;
  // The layout as written (with a tree): sources' kinds, files' digests and times.
  std::optional<tree_layout::Layout> tree;
};

// Receives the package's bytes in order.
class PackageSink {
 public:
  virtual ~PackageSink() = default;
  virtual bool Write(const uint8_t* bytes, size_t length) = 0;
};

// The directory time of an entry whose file was modified at `modified` (clamped to 32 bits).
uint32_t ChooseEntryTime(uint32_t modified, const BuildRequest& request);
// False with BadInput and a one-line reason when `stub` cannot be the front of a new package: not a PE image, code-signed, or already carrying a package (it ends with the
// trailer or with a closing block). `path` only names it in the reason.
bool CheckStubImage(const std::vector<uint8_t>& stub, const std::wstring& path, PackageError& error);
// The same for the stub file at `path`; ReadFailed when it cannot be read.
bool CheckStubFile(const std::wstring& path, PackageError& error);

bool BuildPackage(const BuildRequest& request, PackageSigner& signer, PackageSink& sink,
                  BuildLayout& layout, PackageError& error);
