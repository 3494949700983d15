#include "archive/tree_layout.h"

#include <cstring>

#include "archive/sfx_archive.h"
#include "archive/tree_path.h"
#include "base/text_helpers.h"

namespace tree_layout {

namespace {

class Writer {
 public:
  void Bytes(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + length);
  }
  void U8(uint8_t value) { out_.push_back(value); }
  void U16(uint16_t value) { Little(value, 2); }
  void U32(uint32_t value) { Little(value, 4); }
  void U64(uint64_t value) { Little(value, 8); }
  void Text(const std::string& text) {
    U16(static_cast<uint16_t>(text.size()));
    Bytes(text.data(), text.size());
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  void Little(uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  std::vector<uint8_t> out_;
};

class Reader {
 public:
  Reader(const uint8_t* bytes, size_t length) : bytes_(bytes), left_(length) {}
  bool Bytes(void* out, size_t length) {
    if (length > left_) return false;
    if (length > 0) std::memcpy(out, bytes_, length);
    bytes_ += length;
    left_ -= length;
    return true;
  }
  bool U8(uint8_t& value) { return Bytes(&value, 1); }
  bool U16(uint16_t& value) { return Little(value, 2); }
  bool U32(uint32_t& value) { return Little(value, 4); }
  bool U64(uint64_t& value) { return Little(value, 8); }
  bool Text(std::string& text) {
    uint16_t length = 0;
    if (!U16(length) || length > left_) return false;
    text.assign(reinterpret_cast<const char*>(bytes_), length);
    bytes_ += length;
    left_ -= length;
    return true;
  }
  size_t left() const { return left_; }

 private:
  template <typename T>
  bool Little(T& value, int count) {
    uint8_t raw[8];
    if (!Bytes(raw, count)) return false;
    value = 0;
    for (int i = count - 1; i >= 0; --i) value = static_cast<T>((value << 8) | raw[i]);
    return true;
  }
  const uint8_t* bytes_;
  size_t left_;
};

// The smallest encoded size of one source, folder and file: what a count is checked against.
constexpr size_t kMinSourceSize = 1 + 8 + 2 + 1;
constexpr size_t kMinFolderSize = 2 + 1;
constexpr size_t kMinFileSize = 2 + 1 + 8 + 4 + kSha256Size + 4 + 4 + 8;

bool Fail(const std::string& text, std::string& reason) {
  reason = text;
  return false;
}

bool CheckFilePlace(const Layout& layout, const std::vector<uint64_t>& starts, const File& file,
                    uint64_t& previousEnd, std::string& reason) {
  const std::string named = "file '" + file.path + "' ";
  if (file.sourceCount == 0) {
    if (file.size != 0 || file.firstSource != 0 || file.offset != 0) {
      return Fail(named + "has bytes but no source", reason);
    }
    return true;
  }
  const uint64_t count = layout.sources.size();
  if (file.firstSource >= count || file.sourceCount > count - file.firstSource) {
    return Fail(named + "names a source beyond the layout's", reason);
  }
  const uint32_t last = file.firstSource + file.sourceCount - 1;
  const uint64_t begin = starts[file.firstSource];
  const uint64_t spanEnd = starts[last + 1];
  const uint64_t lastStart = starts[last];
  if (file.size == 0 || file.offset >= spanEnd - begin || file.size > spanEnd - begin - file.offset) {
    return Fail(named + "does not lie inside its sources", reason);
  }
  const uint64_t start = begin + file.offset;
  const uint64_t end = start + file.size;
  // Every source a file names holds some of its bytes: the first its start, the last its end.
  if (file.sourceCount > 1 && (start >= starts[file.firstSource + 1] || end <= lastStart)) {
    return Fail(named + "names a source that holds none of its bytes", reason);
  }
  if (start < previousEnd) {
    return Fail(named + "overlaps or comes before the file listed before it", reason);
  }
  previousEnd = end;
  return true;
}

}  // namespace

std::string SyntheticName(uint32_t index) { return kSyntheticPrefix + std::to_string(index); }

std::vector<uint8_t> Encode(const Layout& layout) {
  Writer writer;
  writer.Bytes(kMagic, kMagicSize);
  writer.U32(kVersion);
  writer.U32(0);
  writer.U32(static_cast<uint32_t>(layout.sources.size()));
  writer.U32(static_cast<uint32_t>(layout.folders.size()));
  writer.U32(static_cast<uint32_t>(layout.files.size()));
  for (const Source& source : layout.sources) {
    writer.U8(static_cast<uint8_t>(source.kind));
    writer.U64(source.size);
    writer.Text(source.entryName);
  }
  for (const std::string& folder : layout.folders) writer.Text(folder);
  for (const File& file : layout.files) {
    writer.Text(file.path);
    writer.U64(file.size);
    writer.U32(file.time);
    writer.Bytes(file.sha256, kSha256Size);
    writer.U32(file.firstSource);
    writer.U32(file.sourceCount);
    writer.U64(file.offset);
  }
  return writer.Take();
}

bool Decode(const uint8_t* bytes, size_t length, Layout& layout, std::string& reason) {
  layout = Layout();
  Reader reader(bytes, length);
  char magic[kMagicSize];
  uint32_t version = 0, flags = 0, sourceCount = 0, folderCount = 0, fileCount = 0;
  if (!reader.Bytes(magic, kMagicSize) || std::memcmp(magic, kMagic, kMagicSize) != 0) {
    return Fail("the layout's magic is missing", reason);
  }
  if (!reader.U32(version) || version != kVersion || !reader.U32(flags) || flags != 0) {
    return Fail("the layout's version is not 1 (made by a newer sfxpack?)", reason);
  }
  if (!reader.U32(sourceCount) || !reader.U32(folderCount) || !reader.U32(fileCount)) {
    return Fail("the layout ends inside its counts", reason);
  }
  // Checked together before anything is allocated: the three lists share the bytes left.
  if (uint64_t{sourceCount} * kMinSourceSize + uint64_t{folderCount} * kMinFolderSize +
          uint64_t{fileCount} * kMinFileSize > reader.left()) {
    return Fail("the layout's counts exceed its bytes", reason);
  }
  if (sourceCount > reader.left() / kMinSourceSize) {
    return Fail("the layout's source count exceeds its bytes", reason);
  }
  layout.sources.resize(sourceCount);
  std::vector<uint64_t> starts = {0};  // each source's start in the sources' concatenation
  for (Source& source : layout.sources) {
    uint8_t kind = 0;
    if (!reader.U8(kind) || !reader.U64(source.size) || !reader.Text(source.entryName)) {
      return Fail("the layout ends inside a source", reason);
    }
    if (kind != static_cast<uint8_t>(SourceKind::Record) &&
        kind != static_cast<uint8_t>(SourceKind::Stored)) {
      return Fail("source '" + source.entryName + "' has an unknown kind", reason);
    }
    source.kind = static_cast<SourceKind>(kind);
    const wchar_t* why = nullptr;
    if (!IsBareFileName(AnsiToWide(source.entryName.data(), source.entryName.size()), &why) ||
        source.entryName.find('\0') != std::string::npos) {
      return Fail("source '" + source.entryName + "' is not a bare entry name", reason);
    }
    if (source.size > UINT64_MAX / 2 - starts.back()) {
      return Fail("the layout's sources are implausibly large", reason);
    }
    starts.push_back(starts.back() + source.size);
  }
  if (folderCount > reader.left() / kMinFolderSize) {
    return Fail("the layout's folder count exceeds its bytes", reason);
  }
  layout.folders.resize(folderCount);
  for (std::string& folder : layout.folders) {
    std::string why;
    if (!reader.Text(folder)) return Fail("the layout ends inside a folder", reason);
    if (!tree_path::CheckPath(folder, why)) return Fail("folder '" + folder + "' " + why, reason);
  }
  if (fileCount > reader.left() / kMinFileSize) {
    return Fail("the layout's file count exceeds its bytes", reason);
  }
  layout.files.resize(fileCount);
  uint64_t previousEnd = 0;
  for (File& file : layout.files) {
    std::string why;
    if (!reader.Text(file.path) || !reader.U64(file.size) || !reader.U32(file.time) ||
        !reader.Bytes(file.sha256, kSha256Size) || !reader.U32(file.firstSource) ||
        !reader.U32(file.sourceCount) || !reader.U64(file.offset)) {
      return Fail("the layout ends inside a file", reason);
    }
    if (!tree_path::CheckPath(file.path, why)) return Fail("file '" + file.path + "' " + why, reason);
    if (!CheckFilePlace(layout, starts, file, previousEnd, reason)) return false;
  }
  if (reader.left() != 0) return Fail("the layout has bytes after its last file", reason);
  return true;
}

}  // namespace tree_layout
