#include "tools/package/tree_extract.h"

#include <algorithm>
#include <utility>

#include "archive/tree_path.h"
#include "base/utf8.h"
#include "tools/package/result_text.h"

namespace {

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(tree_path::kSeparator, start);
    parts.push_back(path.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string JoinPath(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += (i ? "/" : "") + parts[i];
  return path;
}

// The folders down to the one being written, held from the target on and kept from one file to
// the next: files come in the order of their bytes, and neighbours mostly share folders.
class HeldFolders {
 public:
  explicit HeldFolders(CFolder& root) : root_(root) {}

  // The folder of the first `count` components of `parts`, each created or taken (never
  // through a link). Null with the Win32 code and the folder's path on failure. The pointer
  // stays good until the next call.
  CFolder* Reach(const std::vector<std::string>& parts, size_t count, uint32_t& code,
                 std::string& failedFolder) {
    size_t kept = 0;
    while (kept < names_.size() && kept < count && names_[kept] == parts[kept]) ++kept;
    names_.resize(kept);
    held_.resize(kept);
    for (size_t i = kept; i < count; ++i) {
      CFolder& parent = i == 0 ? root_ : held_[i - 1];
      CFolder child;
      if (!parent.CreateChildFolder(Utf8ToWide(parts[i]), child)) {
        code = parent.LastError();
        failedFolder = JoinPath(parts, i + 1);
        names_.resize(i);
        held_.resize(i);
        return nullptr;
      }
      held_.push_back(std::move(child));
      names_.push_back(parts[i]);
    }
    return count == 0 ? &root_ : &held_[count - 1];
  }

 private:
  CFolder& root_;
  std::vector<std::string> names_;
  std::vector<CFolder> held_;  // held_[i] holds the folder of names_[0..i]
};

// Why a walk stopped, for the error the caller reports.
struct SinkFailure {
  PackageErrorKind kind = PackageErrorKind::None;
  std::wstring detail;
};

std::wstring Quoted(const std::string& path) { return L"'" + Utf8ToWide(path) + L"'"; }

std::wstring CodeText(uint32_t code) { return Utf8ToWide(DescribeResult(code)); }

// Writes each file under a temporary name in its folder and renames it once its bytes matched.
class FolderSink final : public TreeFileSink {
 public:
  explicit FolderSink(CFolder& target) : folders_(target) {}
  ~FolderSink() override { Discard(); }

  bool Begin(const tree_layout::File& file, ResultCode& code) override {
    current_ = file.path;
    const std::vector<std::string> parts = SplitPath(file.path);
    std::string failedFolder;
    folder_ = folders_.Reach(parts, parts.size() - 1, code, failedFolder);
    if (!folder_) return Fail(code, L"folder " + Quoted(failedFolder) + L" cannot be created");
    name_ = Utf8ToWide(parts.back());
    // A name of our own that no earlier run may have left: a leftover is never written through
    // (the creation is exclusive), the next number is tried instead.
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      temporary_ = L".~sfx-" + std::to_wstring(begun_) + L"-" + std::to_wstring(attempt) + L".tmp";
      if (folder_->CreateNewChildFile(temporary_, out_, false)) break;
      temporary_.clear();
      if (folder_->LastError() != kErrAlreadyExists) break;
    }
    ++begun_;
    if (temporary_.empty()) {
      code = folder_->LastError();
      return Fail(code, L"file " + Quoted(file.path) + L" cannot be created");
    }
    return true;
  }

  bool Write(const uint8_t* bytes, size_t length, ResultCode& code) override {
    while (length > 0) {
      const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(length, 1u << 30));
      uint32_t count = 0;
      if (!out_.Write(bytes, chunk, &count) || count != chunk) {
        code = out_.LastError() ? out_.LastError() : kErrDiskFull;
        return Fail(code, L"file " + Quoted(current_) + L" cannot be written");
      }
      bytes += chunk;
      length -= chunk;
    }
    return true;
  }

  bool Finish(const tree_layout::File& file, bool matched, ResultCode& code) override {
    if (!matched) {
      Discard();
      return true;  // the walk stops with its own code
    }
    if (!out_.SetTimes(file.time)) {
      code = out_.LastError();
      return Fail(code, L"file " + Quoted(file.path) + L" cannot be given its time");
    }
    out_.Close();
    if (!folder_->RenameChildFile(temporary_, name_)) {
      code = folder_->LastError();
      return Fail(code, L"file " + Quoted(file.path) + L" cannot be put in place");
    }
    temporary_.clear();
    ++result.files;
    result.bytes += file.size;
    return true;
  }

  // Creates a folder of the layout that may hold nothing.
  bool CreateFolder(const std::string& path) {
    const std::vector<std::string> parts = SplitPath(path);
    uint32_t code = 0;
    std::string failedFolder;
    if (!folders_.Reach(parts, parts.size(), code, failedFolder)) {
      return Fail(code, L"folder " + Quoted(failedFolder) + L" cannot be created");
    }
    ++result.folders;
    return true;
  }

  const std::string& current() const { return current_; }
  SinkFailure failure;
  TreeExtractResult result;

 private:
  static constexpr int kTemporaryAttempts = 16;

  bool Fail(uint32_t code, const std::wstring& what) {
    Discard();
    failure = {PackageErrorKind::WriteFailed, what + L": " + CodeText(code)};
    return false;
  }

  // Removes the file being written, if any: no partial file stays under a temporary name.
  void Discard() {
    if (temporary_.empty()) return;
    out_.Close();
    folder_->DeleteChildFile(temporary_);
    temporary_.clear();
  }

  HeldFolders folders_;
  CFolder* folder_ = nullptr;
  CUFile out_;
  std::wstring name_;
  std::wstring temporary_;  // empty when no file is open
  std::string current_;
  uint64_t begun_ = 0;
};

// Keeps nothing: the reader checks each file's bytes itself.
class CheckingSink final : public TreeFileSink {
 public:
  bool Begin(const tree_layout::File& file, ResultCode&) override {
    current = file.path;
    return true;
  }
  bool Write(const uint8_t*, size_t, ResultCode&) override { return true; }
  bool Finish(const tree_layout::File&, bool, ResultCode&) override { return true; }
  std::string current;
};

// The error for a walk that stopped with `code` while at the file `current` (empty before the
// first), unless the sink said why itself.
PackageError WalkError(ResultCode code, const std::string& current, const SinkFailure& failure) {
  if (failure.kind != PackageErrorKind::None) return {failure.kind, failure.detail};
  const std::wstring where = current.empty() ? L"" : L" at file " + Quoted(current);
  switch (code) {
    case kErrNotEnoughMemory:
      return {PackageErrorKind::Internal, L"out of memory reading the tree" + where};
    case kErrInvalidFile:
      return {PackageErrorKind::Rejected,
              L"the tree's bytes do not match its layout" + where +
                  L" (a source that does not decode or has another size, or a file whose "
                  L"SHA-256 differs)"};
    default:
      return {PackageErrorKind::ReadFailed,
              L"the tree cannot be read" + where + L": " + CodeText(code)};
  }
}

}  // namespace

bool ExtractPackageTree(SfxArchive& archive, const PackageTree& tree, CFolder& target,
                        const std::vector<bool>* wanted, TreeExtractResult& result,
                        PackageError& error) {
  FolderSink sink(target);
  PackageTreeSources sources(archive, tree);
  TreeReadOptions options;
  options.wanted = wanted;
  const ResultCode code = ReadTreeFiles(tree.layout, sources, sink, options);
  result = sink.result;
  if (code != kOk) {
    error = WalkError(code, sink.current(), sink.failure);
    return false;
  }
  if (!wanted) {
    for (const std::string& folder : tree.layout.folders) {
      if (!sink.CreateFolder(folder)) {
        error = {sink.failure.kind, sink.failure.detail};
        result = sink.result;
        return false;
      }
    }
  }
  result = sink.result;
  return true;
}

bool CheckPackageTreeFiles(SfxArchive& archive, const PackageTree& tree, PackageError& error) {
  CheckingSink sink;
  PackageTreeSources sources(archive, tree);
  const ResultCode code = ReadTreeFiles(tree.layout, sources, sink);
  if (code == kOk) return true;
  error = WalkError(code, sink.current, SinkFailure());
  return false;
}
