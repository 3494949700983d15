// One pass over the sources: every byte of the sources' concatenation goes through a Splitter,
// which knows the files in layout order and where each begins, and hands each byte to the file
// it belongs to or drops it. Sources no wanted file needs are never opened; within a stored
// source the bytes before the next wanted file are skipped by seeking.
#include "archive/tree_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "auth/sha256_digest.h"
#include "io/data_packer.h"
#include "io/record_stream.h"

namespace {

constexpr uint32_t kBufferSize = 64 * 1024;
constexpr uint64_t kNoLimit = UINT64_MAX;

class Splitter {
 public:
  Splitter(const tree_layout::Layout& layout, const std::vector<uint64_t>& starts,
           const std::vector<bool>* wanted, TreeFileSink& sink)
      : layout_(layout), starts_(starts), wanted_(wanted), sink_(sink) {
    Sha256Stream empty;
    empty.Final(emptyDigest_);
  }

  // Takes the next `length` bytes of the concatenation; `bytes` null means they were skipped
  // unread, which only bytes no wanted file holds may be. False stops the walk (`code` says
  // why); a file begun and not finished has then been finished as not matched.
  bool Take(const uint8_t* bytes, uint64_t length) {
    while (length != 0) {
      if (!DeliverEmptyAndPassUnwanted()) return false;
      const uint64_t skip = std::min(length, BytesBeforeWanted());
      if (skip != 0) {
        position_ += skip;
        length -= skip;
        if (bytes != nullptr) bytes += skip;
        continue;
      }
      const tree_layout::File& file = layout_.files[next_];
      const uint64_t end = Start(file) + file.size;
      if (!begun_) {
        if (!sink_.Begin(file, code_)) return SinkRefused();
        begun_ = true;
        hash_ = Sha256Stream();
      }
      const uint64_t part = std::min(length, end - position_);
      if (bytes == nullptr) return Abandon(kErrInvalidFile);  // never: a caller skipped a file's bytes
      // A part is at most one buffer of the caller's: it fits a size_t.
      hash_.Update(bytes, static_cast<size_t>(part));
      if (!sink_.Write(bytes, static_cast<size_t>(part), code_)) {
        SinkRefused();
        return Abandon();
      }
      position_ += part;
      length -= part;
      bytes += part;
      if (position_ == end && !FinishCurrent()) return false;
    }
    return true;
  }

  // Bytes from the position that no wanted file holds: what a stored source may seek past.
  uint64_t BytesBeforeWanted() const {
    for (size_t i = next_; i < layout_.files.size(); ++i) {
      const tree_layout::File& file = layout_.files[i];
      if (file.size == 0 || !Wanted(i)) continue;
      const uint64_t start = Start(file);
      return start > position_ ? start - position_ : 0;
    }
    return kNoLimit;
  }

  // After the last source: the empty files after the last file with bytes.
  bool Finish() {
    if (!DeliverEmptyAndPassUnwanted()) return false;
    // A file still open here was not covered by the sources (a layout not checked by Decode).
    if (next_ != layout_.files.size()) return Abandon(kErrInvalidFile);
    return true;
  }

  // The walk stops on a fault of the sources: the file begun is finished as not matched.
  bool Abandon(ResultCode code) {
    code_ = code;
    return Abandon();
  }

  void MoveTo(uint64_t position) { position_ = position; }
  ResultCode code() const { return code_; }

 private:
  bool Wanted(size_t index) const { return wanted_ == nullptr || (*wanted_)[index]; }
  uint64_t Start(const tree_layout::File& file) const {
    return starts_[file.firstSource] + file.offset;
  }

  // Moves `next_` to the next wanted file with bytes, handing every empty wanted file it passes
  // to the sink (in layout order) and passing over unwanted ones.
  bool DeliverEmptyAndPassUnwanted() {
    while (next_ < layout_.files.size() && !begun_) {
      const tree_layout::File& file = layout_.files[next_];
      if (Wanted(next_) && file.size != 0) return true;
      if (Wanted(next_)) {
        if (!sink_.Begin(file, code_)) return SinkRefused();
        const bool matched = std::memcmp(file.sha256, emptyDigest_, kSha256Size) == 0;
        if (!sink_.Finish(file, matched, code_)) return SinkRefused();
        if (!matched) return Stop(kErrInvalidFile);
      }
      ++next_;
    }
    return true;
  }

  bool FinishCurrent() {
    const tree_layout::File& file = layout_.files[next_];
    uint8_t digest[kSha256Size];
    hash_.Final(digest);
    const bool matched = std::memcmp(digest, file.sha256, kSha256Size) == 0;
    begun_ = false;
    ++next_;
    if (!sink_.Finish(file, matched, code_)) return SinkRefused();
    return matched || Stop(kErrInvalidFile);
  }

  // The sink refused a write, or the sources failed: the file begun is discarded. The sink's
  // answer to that Finish is not asked for: the walk stops with the first fault's code.
  bool Abandon() {
    if (begun_) {
      begun_ = false;
      ResultCode ignored = kOk;
      sink_.Finish(layout_.files[next_], false, ignored);
    }
    return false;
  }

  // A sink that says no without a code still stops the walk with a failure.
  bool SinkRefused() {
    if (code_ == kOk) code_ = kErrWriteFault;
    return false;
  }

  bool Stop(ResultCode code) {
    code_ = code;
    return false;
  }

  const tree_layout::Layout& layout_;
  const std::vector<uint64_t>& starts_;
  const std::vector<bool>* wanted_;
  TreeFileSink& sink_;
  uint8_t emptyDigest_[kSha256Size];
  size_t next_ = 0;  // the file in layout order the next bytes may belong to
  uint64_t position_ = 0;
  bool begun_ = false;
  Sha256Stream hash_;
  ResultCode code_ = kOk;
};

// A record's decoded bytes, passed to the splitter as they come; refuses anything beyond the
// size the layout gives the source (the header's own size is checked before the first byte).
class SplitterOutput final : public PackerOutput {
 public:
  SplitterOutput(Splitter& splitter, uint64_t expected, const uint32_t& headerSize)
      : splitter_(splitter), expected_(expected), headerSize_(headerSize) {}
  bool Write(const uint8_t* bytes, size_t length) override {
    if (headerSize_ != expected_ || length > expected_ - taken_) {
      sizeWrong_ = true;
      return false;
    }
    taken_ += length;
    if (!splitter_.Take(bytes, length)) {
      splitterStopped_ = true;
      return false;
    }
    return true;
  }
  bool sizeWrong() const { return sizeWrong_; }
  bool splitterStopped() const { return splitterStopped_; }

 private:
  Splitter& splitter_;
  uint64_t expected_;
  const uint32_t& headerSize_;
  uint64_t taken_ = 0;
  bool sizeWrong_ = false;
  bool splitterStopped_ = false;
};

// 0, or the code the walk stops with; on a fault of the source the file begun is abandoned.
ResultCode ReadRecordSource(CGenFile& file, uint32_t offset, uint32_t length,
                            const tree_layout::Source& source, Splitter& splitter) {
  uint32_t headerSize = 0;
  SplitterOutput output(splitter, source.size, headerSize);
  const ResultCode result = DecodeRecordStream(file, offset, length, output, &headerSize);
  if (output.splitterStopped()) return splitter.code();
  ResultCode fault = result;
  if (result == kOk) {
    fault = headerSize == source.size ? kOk : kErrInvalidFile;
  } else if (result == kResultBadRecord || output.sizeWrong()) {
    fault = kErrInvalidFile;
  }
  if (fault != kOk) splitter.Abandon(fault);
  return fault;
}

ResultCode ReadStoredSource(CGenFile& file, uint32_t offset, uint32_t length,
                            const tree_layout::Source& source, Splitter& splitter) {
  if (length != source.size) {
    splitter.Abandon(kErrInvalidFile);
    return kErrInvalidFile;
  }
  if (!SeekToOffset(file, offset)) {
    splitter.Abandon(kErrReadFault);
    return kErrReadFault;
  }
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t left = length;
  while (left != 0) {
    const uint64_t skip = std::min<uint64_t>(left, splitter.BytesBeforeWanted());
    if (skip != 0) {
      // Within the region, which was reached by a seek, so the new position fits.
      const int32_t target = file.Seek(static_cast<int32_t>(skip), kSeekCurrent);
      if (target < 0 || !splitter.Take(nullptr, skip)) {
        if (target < 0) splitter.Abandon(kErrReadFault);
        return splitter.code();
      }
      left -= static_cast<uint32_t>(skip);
      continue;
    }
    if (!buffer) {
      buffer.reset(new (std::nothrow) uint8_t[kBufferSize]);
      if (!buffer) {
        splitter.Abandon(kErrNotEnoughMemory);
        return kErrNotEnoughMemory;
      }
    }
    const uint32_t piece = std::min(left, kBufferSize);
    // A region past the file's end fails here: what is not in the file is never zeros.
    if (!file.Read(buffer.get(), piece)) {
      splitter.Abandon(kErrReadFault);
      return kErrReadFault;
    }
    if (!splitter.Take(buffer.get(), piece)) return splitter.code();
    left -= piece;
  }
  return kOk;
}

// Whether any wanted file holds bytes of each source.
std::vector<bool> SourcesNeeded(const tree_layout::Layout& layout, const std::vector<bool>* wanted) {
  std::vector<bool> needed(layout.sources.size(), false);
  for (size_t i = 0; i < layout.files.size(); ++i) {
    const tree_layout::File& file = layout.files[i];
    if (file.size == 0 || (wanted != nullptr && !(*wanted)[i])) continue;
    for (uint32_t s = 0; s < file.sourceCount; ++s) needed[file.firstSource + s] = true;
  }
  return needed;
}

// The layout is what Decode accepted (or what the writer made); the checks here only keep a
// layout that was never decoded from reaching outside the tables.
bool LayoutFits(const tree_layout::Layout& layout) {
  const uint64_t count = layout.sources.size();
  for (const tree_layout::File& file : layout.files) {
    if (file.size == 0) continue;
    if (file.sourceCount == 0 || file.firstSource >= count ||
        file.sourceCount > count - file.firstSource) {
      return false;
    }
  }
  return true;
}

}  // namespace

ResultCode ReadTreeFiles(const tree_layout::Layout& layout, TreeSourceOpener& opener,
                         TreeFileSink& sink, const TreeReadOptions& options) {
  const std::vector<bool>* wanted = options.wanted;
  if (wanted != nullptr && wanted->size() != layout.files.size()) return kErrInvalidParameter;
  if (!LayoutFits(layout)) return kErrInvalidFile;
  std::vector<uint64_t> starts;
  std::vector<bool> needed;
  try {
    starts.reserve(layout.sources.size() + 1);
    starts.push_back(0);
    for (const tree_layout::Source& source : layout.sources) {
      if (source.size > UINT64_MAX / 2 - starts.back()) return kErrInvalidFile;
      starts.push_back(starts.back() + source.size);
    }
    needed = SourcesNeeded(layout, wanted);
  } catch (const std::bad_alloc&) {
    return kErrNotEnoughMemory;
  }

  Splitter splitter(layout, starts, wanted, sink);
  for (uint32_t index = 0; index < layout.sources.size(); ++index) {
    if (!needed[index]) {
      splitter.MoveTo(starts[index + 1]);
      continue;
    }
    const tree_layout::Source& source = layout.sources[index];
    std::unique_ptr<CGenFile> file;
    uint32_t offset = 0;
    uint32_t length = 0;
    ResultCode code = opener.Open(index, source, file, offset, length);
    if (code == kOk && file == nullptr) code = kErrInvalidHandle;
    if (code != kOk) {
      splitter.Abandon(code);
      return code;
    }
    splitter.MoveTo(starts[index]);
    code = source.kind == tree_layout::SourceKind::Record
               ? ReadRecordSource(*file, offset, length, source, splitter)
               : ReadStoredSource(*file, offset, length, source, splitter);
    if (code != kOk) return code;
  }
  return splitter.Finish() ? kOk : splitter.code();
}
