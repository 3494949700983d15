// Feeds arbitrary bytes to the layout's checks and, when they pass, to the tree reader: the
// input is a u16 length, that many layout bytes, and the bytes every source's region is taken
// from (a record region is all of them, a stored one its source's size from the start). The
// sink checks the reader's promises: files in layout order, each begun once and finished once,
// never more bytes than its size, and a success only when every file matched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/tree_layout.h"
#include "archive/tree_reader.h"

namespace {

constexpr uint32_t kMaxUnpackedSize = 16u << 20;  // as in the record decoder's target

class RegionOpener final : public TreeSourceOpener {
 public:
  RegionOpener(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  ResultCode Open(uint32_t, const tree_layout::Source& source, std::unique_ptr<CGenFile>& file,
                  uint32_t& offset, uint32_t& length) override {
    static const uint8_t kEmpty = 0;
    if (source.kind == tree_layout::SourceKind::Record && size_ >= 20) {
      const uint32_t unpacked = static_cast<uint32_t>(data_[16]) |
                                static_cast<uint32_t>(data_[17]) << 8 |
                                static_cast<uint32_t>(data_[18]) << 16 |
                                static_cast<uint32_t>(data_[19]) << 24;
      if (unpacked > kMaxUnpackedSize) return kErrNotEnoughMemory;
    }
    auto view = std::make_unique<CMFile>();
    view->Open(size_ == 0 ? &kEmpty : data_, size_);
    file = std::move(view);
    offset = 0;
    length = source.kind == tree_layout::SourceKind::Stored && source.size <= size_
                 ? static_cast<uint32_t>(source.size)
                 : size_;
    return kOk;
  }

 private:
  const uint8_t* data_;
  uint32_t size_;
};

class CheckingSink final : public TreeFileSink {
 public:
  explicit CheckingSink(const tree_layout::Layout& layout) : layout_(layout) {}
  bool Begin(const tree_layout::File& file, ResultCode&) override {
    if (open_ != nullptr) __builtin_trap();
    // Files come in layout order: each one after the one before.
    while (next_ < layout_.files.size() && &layout_.files[next_] != &file) ++next_;
    if (next_ == layout_.files.size()) __builtin_trap();
    ++next_;
    open_ = &file;
    written_ = 0;
    return true;
  }
  bool Write(const uint8_t* bytes, size_t length, ResultCode&) override {
    if (open_ == nullptr || bytes == nullptr || length == 0) __builtin_trap();
    written_ += length;
    if (written_ > open_->size) __builtin_trap();
    return true;
  }
  bool Finish(const tree_layout::File& file, bool matched, ResultCode&) override {
    if (open_ != &file) __builtin_trap();
    if (matched && written_ != file.size) __builtin_trap();
    allMatched_ = allMatched_ && matched;
    open_ = nullptr;
    return true;
  }
  bool clean() const { return open_ == nullptr && allMatched_; }

 private:
  const tree_layout::Layout& layout_;
  size_t next_ = 0;
  const tree_layout::File* open_ = nullptr;
  uint64_t written_ = 0;
  bool allMatched_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > UINT32_MAX) return 0;
  const size_t layoutSize = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
  if (layoutSize > size - 2) return 0;
  tree_layout::Layout layout;
  std::string reason;
  if (!tree_layout::Decode(data + 2, layoutSize, layout, reason)) {
    if (reason.empty()) __builtin_trap();
    return 0;
  }
  // What Decode accepts, Encode writes back byte for byte.
  const std::vector<uint8_t> again = tree_layout::Encode(layout);
  if (again.size() != layoutSize || !std::equal(again.begin(), again.end(), data + 2)) {
    __builtin_trap();
  }
  RegionOpener opener(data + 2 + layoutSize, static_cast<uint32_t>(size - 2 - layoutSize));
  CheckingSink sink(layout);
  const ResultCode result = ReadTreeFiles(layout, opener, sink);
  if (result == kOk && !sink.clean()) __builtin_trap();
  return 0;
}
