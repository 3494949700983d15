#include "tools/package/package_builder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/package_format.h"
#include "archive/sfx_archive.h"
#include "auth/block_format.h"
#include "auth/md5_digest.h"
#include "auth/pe_header.h"
#include "auth/sha256_digest.h"
#include "tools/package/file_bytes.h"
#include "tools/package/file_range_input.h"
#include "tools/package/key_block_image.h"
#include "tools/package/stream_digest.h"
#include "base/utf8.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

// One entry as a worker hands it over.
struct PackedEntry {
  bool done = false;
  PackageError error;
  uint32_t time = 0;  // the file's modification time, clamped to 32 bits
  uint64_t inputSize = 0;
  RecordPieces record;
  uint8_t digest[kMd5Size] = {};
  // A tree's entry read whole into memory (InputForm::Pieces): its bytes, which the writer
  // digests for the layout and, when `stored`, writes instead of the record.
  std::vector<uint8_t> plain;
  bool stored = false;
  // A tree's file packed as it was read (InputForm::WholeFile): its SHA-256.
  bool hasSha256 = false;
  uint8_t sha256[kSha256Size] = {};
};

uint32_t ClampTime(int64_t seconds) {
  return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(seconds, 0), 0xFFFFFFFF));
}

uint64_t RecordSize(const RecordPieces& record) {
  uint64_t size = 0;
  for (const auto& piece : record) size += piece.size();
  return size;
}

// What a packed entry holds until it is written.
uint64_t HeldSize(const PackedEntry& packed) {
  return RecordSize(packed.record) + packed.plain.size();
}

// However many threads there are, the entries packed ahead of the writer stay within this
// (beyond the largest entry), so the build's memory does not grow with the thread count past
// each thread's encoder.
constexpr uint64_t kMostHeldAhead = 160u << 20;

void RecordMd5(const RecordPieces& record, uint8_t digest[kMd5Size]) {
  Md5Stream md5;
  for (const auto& piece : record) md5.Update(piece.data(), piece.size());
  md5.Final(digest);
}

// The input as the encoder reads it: counted for the progress display, and failing once the
// build stops, so that an entry being compressed then ends at its next read.
class WatchedInput final : public PackerInput {
 public:
  WatchedInput(PackerInput& input, std::atomic<uint64_t>& readBytes,
               const std::atomic<bool>& stop, Sha256Stream* sha256 = nullptr)
      : input_(input), readBytes_(readBytes), stop_(stop), sha256_(sha256) {}
  bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
    if (stop_ || !input_.Read(buffer, capacity, count)) return false;
    readBytes_ += count;
    if (sha256_ != nullptr) sha256_->Update(buffer, count);
    return true;
  }

 private:
  PackerInput& input_;
  std::atomic<uint64_t>& readBytes_;
  const std::atomic<bool>& stop_;
  Sha256Stream* sha256_;
};

// Bytes in memory as an encoder's input.
class MemoryInput final : public PackerInput {
 public:
  explicit MemoryInput(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Read(uint8_t* buffer, size_t capacity, size_t& count) override {
    count = std::min(capacity, bytes_.size() - done_);
    std::memcpy(buffer, bytes_.data() + done_, count);
    done_ += count;
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t done_ = 0;
};

// The latest modification time of the tree files an entry reads.
uint32_t LatestTime(const PackageInput& input, const std::vector<TreeFileInput>& files) {
  uint32_t latest = 0;
  for (const InputPiece& piece : input.pieces) {
    latest = std::max(latest, ClampTime(files[piece.file].modifiedSeconds));
  }
  return latest;
}

PackageError OpenError(const std::wstring& path, const std::wstring& reason) {
  PathFacts facts;
  const bool tooLarge = ExaminePath(path, facts) && facts.size > kMaxFileSize;
  return {tooLarge ? PackageErrorKind::BadInput : PackageErrorKind::ReadFailed, L"'" + path + L"' " + reason};
}

void CompressionFailed(const std::wstring& shown, ResultCode result, PackedEntry& packed) {
  packed.record.clear();
  packed.error = {PackageErrorKind::Internal, shown + L" cannot be compressed (result " +
                                                  std::to_wstring(result) + L")"};
}

// A tree's entry held in memory: its pieces read (each file checked unchanged), then packed as
// a stream over them so that a stop ends it at its next read; stored when the record is not at
// least 2 % smaller than the bytes. Deterministic, so the choice is the same on any thread.
void PackPieces(const PackageInput& input, const std::vector<TreeFileInput>& files,
                PackageCodec codec, std::atomic<uint64_t>& readBytes,
                const std::atomic<bool>& stop, PackedEntry& packed) {
  uint64_t total = 0;
  for (const InputPiece& piece : input.pieces) total += piece.length;
  if (total > kMaxFileSize) {
    packed.error = {PackageErrorKind::BadInput, L"entry '" + Utf8ToWide(input.name) +
                                                    L"' is 2 GiB or larger"};
    return;
  }
  packed.plain.resize(static_cast<size_t>(total));
  packed.inputSize = total;
  uint64_t done = 0;
  for (const InputPiece& piece : input.pieces) {
    std::wstring reason;
    if (stop) {
      packed.error = {PackageErrorKind::ReadFailed, L"'" + files[piece.file].source +
                                                        L"' was left unread: the build stopped"};
      return;
    }
    if (!ReadFileRange(files[piece.file], piece.offset, piece.length, packed.plain.data() + done,
                       reason)) {
      packed.error = {PackageErrorKind::ReadFailed, reason};
      return;
    }
    done += piece.length;
  }
  MemoryInput memory(packed.plain);
  WatchedInput watched(memory, readBytes, stop);
  const std::wstring shown = L"entry '" + Utf8ToWide(input.name) + L"'";
  const ResultCode result =
      WriteStreamedRecord(codec, watched, static_cast<uint32_t>(total), packed.record);
  if (result == kRecordInputFailed) {
    packed.error = {PackageErrorKind::ReadFailed, shown + L" was left unpacked: the build stopped"};
    return;
  }
  if (result != kOk) return CompressionFailed(shown, result, packed);
  if (RecordSize(packed.record) * 100 > total * kStoredAbovePercent) {
    packed.stored = true;
    packed.record.clear();
    return;
  }
  RecordMd5(packed.record, packed.digest);
}

// Packs one entry. The stock setup gets the keys stamped into it first, so it is read whole (it
// is small); any other file is compressed as it is read, so that only its packed record is held.
void PackEntry(const PackageInput& input, const std::vector<TreeFileInput>& files,
               PackageCodec codec, const DsaKeySet& keys, std::atomic<uint64_t>& readBytes,
               const std::atomic<bool>& stop, PackedEntry& packed) {
  if (input.form == InputForm::Stored) return;  // copied by the writer
  if (input.form == InputForm::Pieces) {
    PackPieces(input, files, codec, readBytes, stop, packed);
    packed.time = LatestTime(input, files);
    return;
  }
  const std::wstring shown = L"'" + input.path + L"'";
  std::wstring reason;
  ResultCode result;
  if (input.stampKeys) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(input.path, bytes, reason)) {
      packed.error = OpenError(input.path, reason);
      return;
    }
    if (!StampKeySet(bytes, keys, reason)) {
      packed.error = {PackageErrorKind::BadInput, shown + L" " + reason};
      return;
    }
    packed.inputSize = bytes.size();
    readBytes += bytes.size();
    std::vector<uint8_t> record;
    result = WritePackageRecord(codec, bytes.data(), static_cast<uint32_t>(bytes.size()), record);
    packed.record.push_back(std::move(record));
  } else if (!input.pieces.empty()) {
    // A tree's file under its own name: digested as it is read, and checked unchanged after.
    const TreeFileInput& file = files[input.pieces.front().file];
    FileRangeInput range;
    if (!range.Open(file, 0, file.size, reason)) {
      packed.error = {PackageErrorKind::ReadFailed, reason};
      return;
    }
    packed.inputSize = file.size;
    Sha256Stream sha256;
    WatchedInput watched(range, readBytes, stop, &sha256);
    result = WriteStreamedRecord(codec, watched, static_cast<uint32_t>(file.size), packed.record);
    if (result == kRecordInputFailed) {
      packed.error = {PackageErrorKind::ReadFailed,
                      stop ? shown + L" was left unread: the build stopped" : range.error()};
      return;
    }
    if (result == kOk && !range.CheckUnchanged(reason)) {
      packed.record.clear();
      packed.error = {PackageErrorKind::ReadFailed, reason};
      return;
    }
    sha256.Final(packed.sha256);
    packed.hasSha256 = true;
  } else {
    FileInput file;
    if (!file.Open(input.path, reason)) {
      packed.error = OpenError(input.path, reason);
      return;
    }
    packed.inputSize = file.size();
    WatchedInput watched(file, readBytes, stop);
    result = WriteStreamedRecord(codec, watched, file.size(), packed.record);
    if (result == kRecordInputFailed) {
      packed.error = {PackageErrorKind::ReadFailed,
                      shown + L" " + (stop ? L"was left unread: the build stopped" : file.error())};
      return;
    }
  }
  if (result != kOk) return CompressionFailed(shown, result, packed);
  if (input.pieces.empty()) {
    PathFacts facts;
    ExaminePath(input.path, facts);
    packed.time = ClampTime(facts.modifiedSeconds);
  } else {
    packed.time = LatestTime(input, files);
  }
  RecordMd5(packed.record, packed.digest);
}

// Compresses the entries on worker threads; Wait hands them over in order and Release frees one
// once written. Workers take the entries in order and start one when it is the next to be
// written, or when the entries held (the input size of those being packed, the record size of
// those packed and not yet written) leave room for it within the largest input plus the
// request's aheadPerThread a thread.
class EntryPacker {
 public:
  EntryPacker(const BuildRequest& request, const DsaKeySet& keys, std::vector<uint64_t> sizes,
              uint64_t total)
      : request_(request), keys_(keys), sizes_(std::move(sizes)), packed_(sizes_.size()),
        totalBytes_(total) {
    const unsigned count = std::max(1u, std::min<unsigned>(
                                            request.threads, static_cast<unsigned>(packed_.size())));
    const uint64_t largest = sizes_.empty() ? 0 : *std::max_element(sizes_.begin(), sizes_.end());
    room_ = largest + std::min<uint64_t>(count * request.aheadPerThread, kMostHeldAhead);
    for (unsigned i = 0; i < count && !packed_.empty(); ++i) {
      workers_.emplace_back([this] { Work(); });
    }
  }
  ~EntryPacker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    roomChanged_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

  // Blocks until entry `index` is packed, reporting progress meanwhile.
  // Null when the build is cancelled meanwhile.
  PackedEntry* Wait(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!packed_[index].done) {
      changed_.wait_for(lock, std::chrono::milliseconds(100));
      if (request_.onProgress) {
        request_.onProgress(std::min(readBytes_.load(), totalBytes_), totalBytes_);
      }
      if (request_.cancelled && request_.cancelled()) return nullptr;
    }
    return &packed_[index];
  }

  // Counts bytes the writer read itself (a stored entry) for the progress display.
  void CountRead(uint64_t bytes) { readBytes_ += bytes; }

  // Frees the record of entry `index` (the one just written) and its room.
  void Release(size_t index) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ -= HeldSize(packed_[index]);
      packed_[index].record = RecordPieces();
      packed_[index].plain = std::vector<uint8_t>();
      written_ = index + 1;
    }
    roomChanged_.notify_all();
  }

 private:
  void Work() {
    for (;;) {
      const size_t index = next_++;
      if (index >= packed_.size()) return;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        roomChanged_.wait(lock, [&] {
          return stop_ || index == written_ || held_ + sizes_[index] <= room_;
        });
        if (stop_) return;
        held_ += sizes_[index];
      }
      PackedEntry result;
      PackEntry(request_.entries[index], request_.treeFiles, request_.codec, keys_, readBytes_,
                stop_, result);
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = held_ - sizes_[index] + HeldSize(result);
      packed_[index] = std::move(result);
      packed_[index].done = true;
      changed_.notify_all();
      roomChanged_.notify_all();
    }
  }

  const BuildRequest& request_;
  const DsaKeySet& keys_;
  // Each entry's weight while it is packed: its input size (streamed), twice that (held in
  // memory and packed), none (stored, copied by the writer).
  const std::vector<uint64_t> sizes_;
  std::vector<PackedEntry> packed_;
  std::vector<std::thread> workers_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;      // an entry is packed
  std::condition_variable roomChanged_;  // an entry is packed or written, or the build stops
  uint64_t room_ = 0;
  uint64_t held_ = 0;
  size_t written_ = 0;
  std::atomic<uint64_t> readBytes_{0};
  const uint64_t totalBytes_;
};

// Writes pieces in order, digesting them and keeping the offset inside the size limit.
class PackageWriter {
 public:
  PackageWriter(PackageSink& sink, uint64_t limit) : sink_(sink), limit_(limit) {}

  bool Emit(const uint8_t* bytes, size_t length, PackageError& error) {
    if (!Fits(length, error)) return false;
    if (!sink_.Write(bytes, length)) {
      error = {PackageErrorKind::WriteFailed, L"the package cannot be written: " + LastSystemErrorText()};
      return false;
    }
    digest_.Update(bytes, length);
    offset_ += length;
    return true;
  }
  bool Emit(const std::vector<uint8_t>& bytes, PackageError& error) {
    return Emit(bytes.data(), bytes.size(), error);
  }

  // Appends bytes and their binary block signed with the record key.
  bool EmitSigned(const std::vector<uint8_t>& bytes, const uint8_t digest[kMd5Size],
                  PackageSigner& signer, PackageError& error) {
    std::vector<uint8_t> block;
    return Sign(digest, signer, block, error) && Emit(bytes, error) && Emit(block, error);
  }
  // The same for a record kept in pieces.
  bool EmitSigned(const RecordPieces& record, const uint8_t digest[kMd5Size],
                  PackageSigner& signer, PackageError& error) {
    std::vector<uint8_t> block;
    if (!Sign(digest, signer, block, error) || !Fits(RecordSize(record), error)) return false;
    for (const auto& piece : record) {
      if (!Emit(piece, error)) return false;
    }
    return Emit(block, error);
  }

  uint32_t offset() const { return static_cast<uint32_t>(offset_); }
  StreamDigest& digest() { return digest_; }

 private:
  bool Fits(uint64_t length, PackageError& error) const {
    if (length <= limit_ && offset_ <= limit_ - length) return true;
    error = {PackageErrorKind::BadInput, L"the package would pass " + std::to_wstring(limit_) +
                                L" bytes, the largest the format's 32-bit offsets allow"};
    return false;
  }
  bool Sign(const uint8_t digest[kMd5Size], PackageSigner& signer, std::vector<uint8_t>& block,
            PackageError& error) {
    uint8_t signature[kSignatureSize];
    const ResultCode result = signer.Sign(kRecordKeyIndex, digest, signature);
    if (result != kOk) {
      error = {PackageErrorKind::KeyRejected, L"signing with key 0 failed (result " + std::to_wstring(result) + L")"};
      return false;
    }
    block = MakeBinarySignatureBlock(signature);
    return true;
  }

  PackageSink& sink_;
  uint64_t limit_;
  uint64_t offset_ = 0;
  StreamDigest digest_;
};

bool EndsWith(const std::vector<uint8_t>& bytes, const char* magic, size_t length) {
  return bytes.size() >= length &&
         std::memcmp(bytes.data() + bytes.size() - length, magic, length) == 0;
}

// The SHA-256 of each file of a layout, fed with the sources' bytes in the order they are
// written: the files with bytes follow that order (archive/tree_layout.h), so one stream and a
// cursor over the files suffice.
class TreeDigests {
 public:
  explicit TreeDigests(tree_layout::Layout& layout) : layout_(layout) {
    uint8_t empty[kSha256Size];
    Sha256(nullptr, 0, empty);
    for (tree_layout::File& file : layout_.files) {
      if (file.size == 0) std::memcpy(file.sha256, empty, kSha256Size);
    }
    Skip();
  }
  void Feed(const uint8_t* bytes, size_t length) {
    while (length > 0 && current_ < layout_.files.size()) {
      tree_layout::File& file = layout_.files[current_];
      const size_t take = static_cast<size_t>(std::min<uint64_t>(length, file.size - done_));
      sha256_.Update(bytes, take);
      bytes += take;
      length -= take;
      done_ += take;
      if (done_ == file.size) {
        sha256_.Final(file.sha256);
        ++current_;
        done_ = 0;
        Skip();
      }
    }
  }
  // The current file's digest as its one entry's reader computed it.
  void Take(const uint8_t digest[kSha256Size]) {
    std::memcpy(layout_.files[current_].sha256, digest, kSha256Size);
    ++current_;
    Skip();
  }

 private:
  void Skip() {
    while (current_ < layout_.files.size() && layout_.files[current_].size == 0) ++current_;
  }
  tree_layout::Layout& layout_;
  Sha256Stream sha256_;
  size_t current_ = 0;
  uint64_t done_ = 0;
};

// Copies a stored entry's pieces into the package as they are read, digesting them.
bool CopyStored(const BuildRequest& request, const PackageInput& input, EntryPacker& packer,
                PackageWriter& writer, TreeDigests& digests, PackageError& error) {
  std::vector<uint8_t> buffer(1u << 20);
  for (const InputPiece& piece : input.pieces) {
    FileRangeInput range;
    std::wstring reason;
    if (!range.Open(request.treeFiles[piece.file], piece.offset, piece.length, reason)) {
      error = {PackageErrorKind::ReadFailed, reason};
      return false;
    }
    for (;;) {
      if (request.cancelled && request.cancelled()) {
        error = {PackageErrorKind::Interrupted, L"interrupted; nothing was written"};
        return false;
      }
      size_t count = 0;
      if (!range.Read(buffer.data(), buffer.size(), count)) {
        error = {PackageErrorKind::ReadFailed, range.error()};
        return false;
      }
      if (count == 0) break;
      digests.Feed(buffer.data(), count);
      packer.CountRead(count);
      if (!writer.Emit(buffer.data(), count, error)) return false;
    }
    if (!range.CheckUnchanged(reason)) {
      error = {PackageErrorKind::ReadFailed, reason};
      return false;
    }
  }
  return true;
}

bool ReadStub(const std::wstring& path, std::vector<uint8_t>& stub, PackageError& error) {
  std::wstring reason;
  if (!ReadWholeFile(path, stub, reason)) {
    error = {PackageErrorKind::ReadFailed, L"stub '" + path + L"' " + reason};
    return false;
  }
  return CheckStubImage(stub, path, error);
}

}  // namespace

bool CheckStubImage(const std::vector<uint8_t>& stub, const std::wstring& path, PackageError& error) {
  PeHeaderFields fields;
  if (!ReadPeHeaderFields(stub.data(), stub.size(), fields)) {
    error = {PackageErrorKind::BadInput, L"stub '" + path + L"' is not a Windows executable (PE image)"};
    return false;
  }
  if (IsCodeSigned(fields)) {
    error = {PackageErrorKind::BadInput, L"stub '" + path +
                                L"' is code-signed; build with the unsigned stub and code-sign "
                                L"the finished package"};
    return false;
  }
  // A package behind a package would be found by neither: the bootstrapper reads the last one.
  const bool closed = EndsWith(stub, auth_format::kBinarySignatureMagic, auth_format::kMagicSize) ||
                      EndsWith(stub, auth_format::kTextSignatureMagic, auth_format::kMagicSize) ||
                      EndsWith(stub, auth_format::kTextDigestMagic, auth_format::kMagicSize);
  if (closed || EndsWith(stub, package_format::kTrailerMagic, package_format::kTrailerMagicSize)) {
    error = {PackageErrorKind::BadInput, L"stub '" + path + L"' already carries a package (it ends with " +
                                (closed ? L"a closing block" : L"a package trailer") +
                                L"); build with the bare bootstrapper"};
    return false;
  }
  return true;
}

bool CheckStubFile(const std::wstring& path, PackageError& error) {
  std::vector<uint8_t> stub;
  return ReadStub(path, stub, error);
}

uint32_t ChooseEntryTime(uint32_t modified, const BuildRequest& request) {
  if (request.fixedTime) return *request.fixedTime;
  return request.latestTime ? std::min(modified, *request.latestTime) : modified;
}

bool BuildPackage(const BuildRequest& request, PackageSigner& signer, PackageSink& sink,
                  BuildLayout& layout, PackageError& error) {
  layout = BuildLayout();
  std::vector<uint8_t> stub;
  if (!ReadStub(request.stubPath, stub, error)) return false;
  // The signing keys' public halves go into this copy of the stub before anything is signed,
  // so the image signature and the closing block cover them like the rest of the image.
  DsaKeySet keys;
  if (!signer.PublicKeys(keys)) {
    error = {PackageErrorKind::KeyRejected, L"the key file holds no public key to stamp into the stub"};
    return false;
  }
  std::wstring reason;
  if (!StampKeySet(stub, keys, reason)) {
    error = {PackageErrorKind::BadInput, L"stub '" + request.stubPath + L"' " + reason};
    return false;
  }

  uint64_t total = 0;
  std::vector<uint64_t> sizes;
  for (const auto& input : request.entries) {
    uint64_t size = 0;
    for (const InputPiece& piece : input.pieces) size += piece.length;
    if (input.pieces.empty()) {
      PathFacts facts;
      if (ExaminePath(input.path, facts)) size = facts.size;
    }
    total += size;
    sizes.push_back(input.form == InputForm::Stored   ? 0
                    : input.form == InputForm::Pieces ? 2 * size
                                                      : size);
  }
  EntryPacker packer(request, keys, std::move(sizes), total);

  PackageWriter writer(sink, request.maxPackageSize);
  uint8_t digest[kMd5Size];
  Md5(stub.data(), stub.size(), digest);
  if (!writer.EmitSigned(stub, digest, signer, error)) return false;
  layout.stubSize = static_cast<uint32_t>(stub.size());
  stub = std::vector<uint8_t>();

  std::optional<tree_layout::Layout> tree = request.layout;
  std::unique_ptr<TreeDigests> digests;
  if (tree) digests = std::make_unique<TreeDigests>(*tree);
  DirectoryContent& directory = layout.directory;
  directory.packageName = request.packageName;
  directory.commandTemplate = request.commandTemplate;
  for (size_t i = 0; i < request.entries.size(); ++i) {
    PackedEntry* waited = packer.Wait(i);
    if (waited == nullptr || (request.cancelled && request.cancelled())) {
      error = {PackageErrorKind::Interrupted, L"interrupted; nothing was written"};
      return false;
    }
    PackedEntry& packed = *waited;
    if (packed.error.kind != PackageErrorKind::None) {
      error = packed.error;
      return false;
    }
    const PackageInput& input = request.entries[i];
    const bool inTree = tree && i >= request.firstSourceEntry &&
                        i - request.firstSourceEntry < tree->sources.size();
    DirectoryEntry entry;
    entry.name = input.name;
    entry.offset = writer.offset();
    entry.time = ChooseEntryTime(packed.time, request);
    if (input.form == InputForm::Stored) {
      entry.time = ChooseEntryTime(LatestTime(input, request.treeFiles), request);
      if (!digests || !CopyStored(request, input, packer, writer, *digests, error)) {
        if (!digests) error = {PackageErrorKind::Internal, L"a stored entry outside a tree"};
        return false;
      }
    } else {
      if (digests && inTree) {
        if (packed.hasSha256) {
          digests->Take(packed.sha256);
        } else {
          digests->Feed(packed.plain.data(), packed.plain.size());
        }
      }
      if (packed.stored) {
        if (!writer.Emit(packed.plain, error)) return false;
      } else if (!writer.EmitSigned(packed.record, packed.digest, signer, error)) {
        return false;
      }
    }
    if (inTree) {
      tree->sources[i - request.firstSourceEntry].kind =
          input.form == InputForm::Stored || packed.stored ? tree_layout::SourceKind::Stored
                                                           : tree_layout::SourceKind::Record;
    }
    entry.length = writer.offset() - entry.offset;
    packer.Release(i);
    if (i == request.mainIndex) {
      directory.mainOffset = entry.offset;
      directory.mainLength = entry.length;
    }
    directory.entries.push_back(entry);
  }
  if (request.onProgress) request.onProgress(total, total);

  // The layout last: its digests are known only now.
  if (tree) {
    uint32_t latest = 0;
    for (tree_layout::File& file : tree->files) {
      file.time = ChooseEntryTime(file.time, request);
      latest = std::max(latest, file.time);
    }
    const std::vector<uint8_t> encoded = tree_layout::Encode(*tree);
    std::vector<uint8_t> record;
    const ResultCode packed = WritePackageRecord(request.codec, encoded.data(),
                                                 static_cast<uint32_t>(encoded.size()), record);
    if (packed != kOk) {
      error = {PackageErrorKind::Internal, L"the layout cannot be compressed (result " +
                                               std::to_wstring(packed) + L")"};
      return false;
    }
    DirectoryEntry entry;
    entry.name = tree_layout::kEntryName;
    entry.offset = writer.offset();
    entry.time = request.fixedTime ? *request.fixedTime : latest;
    Md5(record.data(), record.size(), digest);
    if (!writer.EmitSigned(record, digest, signer, error)) return false;
    entry.length = writer.offset() - entry.offset;
    directory.entries.push_back(entry);
    layout.tree = std::move(tree);
  }

  const std::vector<uint8_t> directoryBytes = EncodeDirectory(directory);
  std::vector<uint8_t> record;
  const ResultCode packed = WritePackageRecord(
      PackageCodec::Zlib, directoryBytes.data(), static_cast<uint32_t>(directoryBytes.size()), record);
  if (packed != kOk) {
    error = {PackageErrorKind::Internal, L"the directory cannot be compressed (result " +
                                std::to_wstring(packed) + L")"};
    return false;
  }
  Md5(record.data(), record.size(), digest);
  layout.directoryOffset = writer.offset();
  if (!writer.EmitSigned(record, digest, signer, error)) return false;
  layout.directoryLength = writer.offset() - layout.directoryOffset;

  layout.trailerOffset = writer.offset();
  if (!writer.Emit(EncodeTrailer(layout.directoryOffset), error)) return false;

  layout.closingOffset = writer.offset();
  std::vector<uint8_t> closing;
  StreamDigest& streamDigest = writer.digest();
  const ResultCode signedResult = MakeClosingBytes(request.closing, request.closingKeyIndex,
                                                   streamDigest, signer, closing);
  if (signedResult != kOk) {
    error = {PackageErrorKind::KeyRejected, L"signing the closing block with key " +
                                std::to_wstring(request.closingKeyIndex) + L" failed (result " +
                                std::to_wstring(signedResult) + L")"};
    return false;
  }
  if (!writer.Emit(closing, error)) return false;
  layout.size = writer.offset();
  return true;
}
