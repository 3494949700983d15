/*
 * Reads a package's tree layout back from the file and finds where its sources lie.
 * ReadPackageFileTree opens the package with the keys its stub carries. ReadPackageTree then finds
 * the layout entry, verifies its trailing signature block with the record key, decodes the record
 * and the layout, and maps each source name to that entry's offset and length. The listing helpers
 * work from the resulting PackageTree. PackageTreeSources hands each source region to a tree
 * reader through a BorrowedFile over the archive's open file.
 */
#include "tools/package/package_tree.h"

#include <new>
#include <string>

#include "auth/record_block.h"
#include "io/package_record.h"
#include "tools/package/key_block_image.h"
#include "tools/package/package_builder.h"
#include "tools/package/result_text.h"
#include "tools/package/text_convert.h"

namespace {

// The archive's open file lent to the tree reader, which takes its sources as files it owns:
// every call goes to the archive's file, and closing the view leaves that file open.
class BorrowedFile final : public CGenFile {
 public:
  // Holds only a reference, so the archive's file must outlive the view.
  explicit BorrowedFile(CGenFile& file) : file_(file) {}
  bool Read(void* destination, uint32_t length, uint32_t* count) override {
    const bool read = file_.Read(destination, length, count);
    // The underlying file's end-of-read state is copied after each read, so callers that check it
    // on the view see the real file's state.
    readReachedEnd_ = file_.ReadReachedEnd();
    return read;
  }
  bool Write(const void* source, uint32_t length, uint32_t* count) override {
    return file_.Write(source, length, count);
  }
  uint8_t* ReadBlock(uint32_t length) override { return file_.ReadBlock(length); }
  void ReleaseBlock(uint8_t* block) override { file_.ReleaseBlock(block); }
  int32_t Seek(int32_t offset, int origin) override { return file_.Seek(offset, origin); }
  // Does nothing, so the archive's file stays open after the reader drops the view.
  void Close() override {}
  uint32_t GetSize() override { return file_.GetSize(); }

 private:
  CGenFile& file_;
};

// The bootstrapper widens an entry's 8-bit name byte by byte.
std::wstring WidenLatin1(const std::string& name) {
  std::wstring wide;
  // Each byte becomes one wchar_t of the same value. Bytes 0x80 to 0xFF map to U+0080 to U+00FF
  // and are not decoded as UTF-8.
  for (unsigned char c : name) wide += static_cast<wchar_t>(c);
  return wide;
}

const SfxEntry* FindEntry(const SfxArchive& archive, const std::wstring& name) {
  const SfxEntry* found = nullptr;
  for (const SfxEntry& entry : archive.entries) {
    if (entry.name == name) found = &entry;  // a later one replaces it in the workspace
  }
  return found;
}

bool Reject(PackageError& error, const std::wstring& detail) {
  error = {PackageErrorKind::Rejected, detail};
  return false;
}

// Widened the same way as source names, so FindEntry compares like with like.
const std::wstring kLayoutName = WidenLatin1(tree_layout::kEntryName);

}  // namespace

bool HasTreeLayout(const SfxArchive& archive) {
  return FindEntry(archive, kLayoutName) != nullptr;
}

bool ReadPackageTree(SfxArchive& archive, const DsaKeySet& keys, PackageTree& tree,
                     PackageError& error) {
  const SfxEntry* layoutEntry = FindEntry(archive, kLayoutName);
  if (!layoutEntry) return Reject(error, L"the package has no layout entry");
  // Reset only once the layout entry is found; a later failure leaves `tree` partly filled.
  tree = PackageTree();
  tree.layoutEntry = {layoutEntry->offset, layoutEntry->length};
  std::unique_ptr<uint8_t[]> decoded;
  uint32_t decodedLength = 0;
  {
    // The region is checked against the file size before seeking and reading the whole entry as
    // one block.
    if (!RegionIsPlausible(layoutEntry->offset, layoutEntry->length, archive.file.GetSize()) ||
        !SeekToOffset(archive.file, layoutEntry->offset)) {
      return Reject(error, L"the layout entry lies outside the package");
    }
    uint8_t* block = archive.file.ReadBlock(layoutEntry->length);
    if (!block) {
      error = {PackageErrorKind::Internal, L"out of memory reading the layout entry"};
      return false;
    }
    // Releases the block on every return path. The inner scope ends before Decode, so `decoded`
    // must hold its own bytes and not point into the block.
    BlockGuard guard(archive.file, block);
    // With no keys the result is forced to kResultNotAuthentic, so the entry is rejected rather
    // than accepted unchecked.
    const ResultCode verified = keys.HasKeys()
        ? VerifyTrailingSignatureBlock(block, layoutEntry->length, keys.Key(kRecordKeyIndex))
        : kResultNotAuthentic;
    // A memory shortage is reported as Internal, not Rejected, so it is not taken for a bad
    // package.
    if (verified == kErrNotEnoughMemory) {
      error = {PackageErrorKind::Internal, L"out of memory checking the layout entry"};
      return false;
    }
    if (verified != kOk) {
      return Reject(error, L"the layout entry's signature block does not verify with key 0");
    }
    CMFile record;
    record.Open(static_cast<const uint8_t*>(block), layoutEntry->length);
    const ResultCode read = ReadPackageRecord(record, decoded, decodedLength);
    if (read == kErrNotEnoughMemory) {
      error = {PackageErrorKind::Internal, L"out of memory decoding the layout entry"};
      return false;
    }
    if (read != kOk) {
      return Reject(error, L"the layout entry does not decode: " +
                               Utf8ToWide(DescribeResult(read)));
    }
  }
  std::string reason;
  if (!tree_layout::Decode(decoded.get(), decodedLength, tree.layout, reason)) {
    return Reject(error, L"the layout is malformed: " + Utf8ToWide(reason));
  }
  // tree.sources is filled in layout order, so tree.sources[i] is the region of layout source i.
  // The first unknown name rejects the whole tree.
  tree.sources.reserve(tree.layout.sources.size());
  for (const tree_layout::Source& source : tree.layout.sources) {
    const SfxEntry* entry = FindEntry(archive, WidenLatin1(source.entryName));
    if (!entry) {
      return Reject(error, L"the layout names the source '" +
                               Utf8ToWide(Latin1ToUtf8(source.entryName)) +
                               L"', which is no entry of the package");
    }
    tree.sources.push_back({entry->offset, entry->length});
  }
  return true;
}

bool ReadPackageFileTree(const std::wstring& path, bool& present, PackageTree& tree,
                         PackageError& error) {
  present = false;
  DsaKeySet keys;
  std::wstring reason;
  bool unreadable = false;
  if (!ReadInstallerKeySet(path, keys, reason, &unreadable)) {
    error = {unreadable ? PackageErrorKind::ReadFailed : PackageErrorKind::Rejected, reason};
    return false;
  }
  if (!keys.HasKeys()) return Reject(error, L"its stub carries no keys");
  SfxArchive archive;
  const ResultCode opened = archive.Open(path.c_str(), keys, SfxArchive::CheckOrder::CheckFirst);
  if (opened != kOk) {
    return Reject(error, L"it does not open as a package: " +
                             Utf8ToWide(DescribeResult(opened)));
  }
  // A package without a layout returns false with no error set, and callers tell this case apart
  // by `present`.
  present = HasTreeLayout(archive);
  return present && ReadPackageTree(archive, keys, tree, error);
}

// Example: a file with one non-stored source of size 100, at offset 0 with size 100, is Packed. At
// offset 40 with size 60 it is Solid.
TreeStorage StorageOf(const tree_layout::Layout& layout, const tree_layout::File& file) {
  if (file.sourceCount == 0) return TreeStorage::Empty;
  if (file.sourceCount > 1) return TreeStorage::Parts;
  const tree_layout::Source& source = layout.sources[file.firstSource];
  if (source.kind == tree_layout::SourceKind::Stored) return TreeStorage::Stored;
  return file.offset == 0 && file.size == source.size ? TreeStorage::Packed : TreeStorage::Solid;
}

const char* StorageName(TreeStorage storage) {
  switch (storage) {
    case TreeStorage::Empty: return "empty";
    case TreeStorage::Packed: return "packed";
    case TreeStorage::Solid: return "solid";
    case TreeStorage::Stored: return "stored";
    case TreeStorage::Parts: return "parts";
  }
  // Reached only by a value outside the listed enumerators; it then returns an empty name.
  return "";
}

uint64_t SourceBytesOf(const PackageTree& tree, const tree_layout::File& file) {
  uint64_t bytes = 0;
  // Sums in 64 bits so that many 32-bit lengths cannot overflow. A shared solid source is counted
  // in full for each file that uses it.
  for (uint32_t i = 0; i < file.sourceCount; ++i) bytes += tree.sources[file.firstSource + i].length;
  return bytes;
}

TreeSummary SummarizeTree(const PackageTree& tree) {
  TreeSummary summary;
  summary.files = tree.layout.files.size();
  for (const tree_layout::File& file : tree.layout.files) summary.bytes += file.size;
  // Starts from the layout entry's region, and counts each source region once however many files
  // share it, unlike SourceBytesOf.
  summary.packedBytes = tree.layoutEntry.length;
  for (const TreeRegion& region : tree.sources) summary.packedBytes += region.length;
  return summary;
}

ResultCode PackageTreeSources::Open(uint32_t index, const tree_layout::Source&,
                                    std::unique_ptr<CGenFile>& file, uint32_t& offset,
                                    uint32_t& length) {
  if (index >= tree_.sources.size()) return kErrFileNotFound;
  // nothrow new turns an allocation failure into kErrNotEnoughMemory. The region is found by index
  // in tree_.
  file.reset(new (std::nothrow) BorrowedFile(archive_.file));
  if (!file) return kErrNotEnoughMemory;
  offset = tree_.sources[index].offset;
  length = tree_.sources[index].length;
  return kOk;
}

std::string Sha256Hex(const uint8_t (&digest)[tree_layout::kSha256Size]) {
  // Each byte becomes two lower-case digits, high nibble first: 0x3f gives "3f", so the text has
  // twice as many characters as the digest has bytes.
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}
