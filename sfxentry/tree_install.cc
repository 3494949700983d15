/*
 * Installs a tree layout into a target folder and reads, checks and decodes the layout entry from
 * a workspace. InstallTree sums the sizes of the wanted files as the progress total, then lets
 * ReadTreeFiles drive two helpers. WorkspaceSources opens each source's entry file through the
 * held workspace folder. FolderSink reaches each file's folder through a FolderChain and writes
 * the file through a StagedFile, committing it under its final name only when its bytes matched.
 * Every step first records its path in the shared TreeFailure, so a failure names where it
 * stopped. A full install then makes all layout folders, and success clears the path.
 */
#include "sfxentry/tree_install.h"

#include <memory>
#include <new>

#include "archive/tree_reader.h"
#include "base/text_helpers.h"
#include "base/utf8.h"
#include "io/gen_file.h"
#include "sfxentry/entry_steps.h"
#include "sfxentry/folder_chain.h"
#include "sfxentry/sfxentry.h"
#include "sfxentry/staged_file.h"

namespace sfxentry {

namespace {

// Each source is an entry file of the workspace, whole: the bootstrapper wrote its region there
// byte for byte. Opened through the held workspace folder; a link in its place is refused.
class WorkspaceSources final : public TreeSourceOpener {
 public:
  WorkspaceSources(CFolder& workspace, TreeFailure& failure)
      : workspace_(workspace), failure_(failure) {}

  // The failure path is set before opening, so a failed open names the entry. The entry file holds
  // the source whole, so the region runs from offset 0 to the file's size.
  ResultCode Open(uint32_t, const tree_layout::Source& source, std::unique_ptr<CGenFile>& file,
                  uint32_t& offset, uint32_t& length) override {
    failure_.path = source.entryName;
    std::unique_ptr<CUFile> opened(new CUFile);
    const std::wstring name = AnsiToWide(source.entryName.data(), source.entryName.size());
    if (!workspace_.OpenChildFile(name, *opened)) return workspace_.LastError();
    offset = 0;
    length = opened->GetSize();
    file = std::move(opened);
    return kOk;
  }

 private:
  CFolder& workspace_;
  TreeFailure& failure_;
};

// Writes each file into its folder under the target through a StagedFile: renamed into place
// only once the reader says its bytes matched, discarded otherwise.
class FolderSink final : public TreeFileSink {
 public:
  FolderSink(CFolder& target, const TreeInstallOptions& options, uint64_t total,
             TreeFailure& failure)
      : chain_(target), options_(options), total_(total), failure_(failure) {}

  // Only the folders above the file are reached: all components but the last, which is the file's
  // name. PathComponents always gives at least one component, so the count never wraps.
  bool Begin(const tree_layout::File& file, ResultCode& code) override {
    failure_.path = file.path;
    const std::vector<std::wstring> components = PathComponents(file.path);
    if (!ReachFolder(components, components.size() - 1, code)) return false;
    const uint32_t error = staged_.Create(chain_.Current(), components.back());
    // A create failure is kept as the system error and reported as a write fault.
    return error == kOk || WriteFault(error, code);
  }

  bool Write(const uint8_t* bytes, size_t length, ResultCode& code) override {
    const uint32_t error = staged_.Write(bytes, length);
    if (error != kOk) return WriteFault(error, code);
    // done_ runs across all files of the install, matching total_, which InstallTree sums over the
    // wanted files only.
    done_ += length;
    if (options_.progress && !options_.progress(done_, total_)) {
      code = kErrCancelled;
      return false;
    }
    return true;
  }

  bool Finish(const tree_layout::File& file, bool matched, ResultCode& code) override {
    // A file whose bytes did not match is removed, and nothing sets code here.
    if (!matched) {
      staged_.Discard();
      return true;
    }
    // Committed with the layout's time, taken as seconds since 1970.
    const uint32_t error = staged_.Commit(file.time);
    return error == kOk || WriteFault(error, code);
  }

  // A folder of the layout, made even when no file lies in it.
  bool MakeFolder(const std::string& path, ResultCode& code) {
    failure_.path = path;
    const std::vector<std::wstring> components = PathComponents(path);
    return ReachFolder(components, components.size(), code);
  }

  // Whatever the walk left half written.
  void Discard() { staged_.Discard(); }

 private:
  bool ReachFolder(const std::vector<std::wstring>& components, size_t count, ResultCode& code) {
    size_t failedAt = 0;
    const uint32_t error = chain_.Reach(components, count, failedAt);
    if (error == kOk) return true;
    // The folder that failed, not the file below it.
    std::string path;
    // For example, components a, b, c failing at index 1 report "a/b".
    for (size_t i = 0; i <= failedAt; ++i) path += (i ? "/" : "") + WideToUtf8(components[i]);
    failure_.path = path;
    code = error;
    return false;
  }

  bool WriteFault(uint32_t error, ResultCode& code) {
    failure_.systemError = error;
    code = kErrWriteFault;
    return false;
  }

  // Declared before the staged file: a file still open is discarded before its folder goes.
  FolderChain chain_;
  StagedFile staged_;
  // A reference: the options must outlive the sink, as they do inside InstallTree.
  const TreeInstallOptions& options_;
  const uint64_t total_;
  uint64_t done_ = 0;
  TreeFailure& failure_;
};

}  // namespace

// Splits at every '/', keeping empty pieces: "a/b" gives a and b, "a/" gives a and an empty name,
// and "" gives one empty name.
std::vector<std::wstring> PathComponents(const std::string& path) {
  std::vector<std::wstring> components;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    components.push_back(Utf8ToWide(path.substr(start, end == std::string::npos ? end : end - start)));
    if (end == std::string::npos) return components;
    start = end + 1;
  }
}

int DecodeLayoutEntry(const uint8_t* bytes, uint32_t length, const DsaKeyPair* key0,
                      tree_layout::Layout& layout) {
  // Without a key the whole entry is decoded; with one, only the length the check reports. Any
  // layout decode failure becomes SFXENTRY_E_LAYOUT, and its reason is dropped.
  uint32_t signedLength = length;
  if (key0) {
    const int checked = CheckRecordSignature(bytes, length, *key0, signedLength);
    if (checked != SFXENTRY_OK) return checked;
  }
  std::unique_ptr<uint8_t[]> decoded;
  uint32_t decodedLength = 0;
  const int result = DecodeRecord(bytes, signedLength, decoded, decodedLength, kMaxLayoutSize);
  if (result != SFXENTRY_OK) return result;
  std::string reason;
  return tree_layout::Decode(decoded.get(), decodedLength, layout, reason) ? SFXENTRY_OK
                                                                          : SFXENTRY_E_LAYOUT;
}

std::wstring LayoutEntryName() {
  // Subtracting one from sizeof leaves out the array's terminating NUL; each char is widened on
  // its own.
  return std::wstring(tree_layout::kEntryName,
                      tree_layout::kEntryName + sizeof tree_layout::kEntryName - 1);
}

int ReadLayoutEntry(CFolder& workspace, const std::wstring& name, const DsaKeyPair* key0,
                    tree_layout::Layout& layout) {
  CUFile file;
  if (!workspace.OpenChildFile(name, file)) return SFXENTRY_E_OPEN;
  const uint32_t size = file.GetSize();
  if (size > kMaxLayoutEntrySize) return SFXENTRY_E_TOO_LARGE;
  // At least one byte is allocated so an empty file still has a buffer. nothrow turns a failed
  // allocation into SFXENTRY_E_MEMORY.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size ? size : 1]);
  if (!bytes) return SFXENTRY_E_MEMORY;
  uint32_t count = 0;
  if (size != 0 && (!file.Read(bytes.get(), size, &count) || count != size)) {
    return SFXENTRY_E_READ;
  }
  return DecodeLayoutEntry(bytes.get(), size, key0, layout);
}

ResultCode InstallTree(const tree_layout::Layout& layout, CFolder& workspace, CFolder& target,
                       const TreeInstallOptions& options, TreeFailure& failure) {
  failure = TreeFailure();
  uint64_t total = 0;
  for (size_t i = 0; i < layout.files.size(); ++i) {
    // Indexes beyond the end of the mask count as unwanted.
    if (!options.wanted || (i < options.wanted->size() && (*options.wanted)[i])) {
      total += layout.files[i].size;
    }
  }
  WorkspaceSources sources(workspace, failure);
  FolderSink sink(target, options, total, failure);
  TreeReadOptions readOptions;
  readOptions.wanted = options.wanted;
  ResultCode code = ReadTreeFiles(layout, sources, sink, readOptions);
  // Removes whatever staged file the walk stopped in.
  sink.Discard();
  // Layout folders, empty ones too, are made only by a full install, after its files succeed. The
  // first failure stops the loop with code set.
  if (code == kOk && !options.wanted) {
    for (const std::string& folder : layout.folders) {
      if (!sink.MakeFolder(folder, code)) break;
    }
  }
  failure.code = code;
  // On success no path is left to report.
  if (code == kOk) failure.path.clear();
  return code;
}

}  // namespace sfxentry
