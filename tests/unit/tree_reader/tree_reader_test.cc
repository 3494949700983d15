// The one-pass tree reader over sources built in memory: every way a file can lie in its sources
// (whole, a slice of a solid source, parts across record and stored sources, no bytes at all),
// subsets that leave sources unopened and stored bytes unread, and every fault that stops the
// walk, with the order of what the sink saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "archive/tree_reader.h"
#include "auth/sha256_digest.h"
#include "io/package_record.h"
#include "support/byte_builders.h"
#include "support/sample_data.h"

namespace {

using tree_layout::SourceKind;

// Appended after every record in its region and counted in the region's length, so the reader must
// stop at the record's own end, or these bytes would be taken as payload.
const Bytes kBlock = Text("the record's key-0 block, which is no part of its payload");
// MemoryOpener puts this many 0xEE bytes before each region and reports them as the offset, so a
// reader that ignored the offset would read filler instead of the region.
constexpr uint32_t kLead = 5;  // bytes before each region in its file

// A tree and its sources' regions, as the bootstrapper lays them down.
struct Tree {
  // The sources and files the reader walks; a file's firstSource and sourceCount index into
  // layout.sources.
  tree_layout::Layout layout;
  // The bytes served for each source, indexed like layout.sources: the plain bytes for a stored
  // source, the record followed by kBlock for a record source.
  std::vector<Bytes> regions;
  // What each path must hold, by which the tests check what the sink kept.
  std::map<std::string, Bytes> contents;
  PackageCodec codec = PackageCodec::Lzma;

  // Appends one source and returns its index; its size is always the plain byte count, whatever
  // the kind, so a record source's size is what the record must decode to.
  uint32_t AddSource(SourceKind kind, const Bytes& plain) {
    const uint32_t index = static_cast<uint32_t>(layout.sources.size());
    tree_layout::Source source;
    source.kind = kind;
    source.size = plain.size();
    source.entryName = tree_layout::SyntheticName(index);
    layout.sources.push_back(source);
    if (kind == SourceKind::Stored) {
      regions.push_back(plain);
    } else {
      Bytes record;
      EXPECT_EQ(kOk, WritePackageRecord(codec, plain.data(), static_cast<uint32_t>(plain.size()),
                                        record));
      regions.push_back(Concat({record, kBlock}));
    }
    return index;
  }
  // The SHA-256 is taken over the content itself, so any file read back whole and unchanged
  // matches; with count 0 the source and offset are forced to 0 and the file refers to no source.
  void AddFile(const std::string& path, const Bytes& content, uint32_t first, uint32_t count,
               uint64_t offset) {
    tree_layout::File file;
    file.path = path;
    file.size = content.size();
    file.time = 1700000000;
    Sha256(content.data(), content.size(), file.sha256);
    file.firstSource = count == 0 ? 0 : first;
    file.sourceCount = count;
    file.offset = count == 0 ? 0 : offset;
    layout.files.push_back(file);
    contents[path] = content;
  }
  void Empty(const std::string& path) { AddFile(path, {}, 0, 0, 0); }
  void Whole(const std::string& path, const Bytes& content, SourceKind kind) {
    AddFile(path, content, AddSource(kind, content), 1, 0);
  }
  // The files one after another in one source, `gap` bytes that belong to none before each.
  void Solid(const std::vector<std::pair<std::string, Bytes>>& files, SourceKind kind,
             size_t gap = 0) {
    // Example with gap 3 and files of 100, 70000 and 1 bytes: the offsets are 3, 106 and 70109,
    // and the source holds 70110 bytes, the gaps included.
    Bytes all;
    std::vector<uint64_t> offsets;
    for (const auto& file : files) {
      Append(all, Bytes(gap, 0xA5));
      offsets.push_back(all.size());
      Append(all, file.second);
    }
    const uint32_t index = AddSource(kind, all);
    for (size_t i = 0; i < files.size(); ++i) {
      AddFile(files[i].first, files[i].second, index, 1, offsets[i]);
    }
  }
  void Parts(const std::string& path, const Bytes& content, const std::vector<SourceKind>& kinds) {
    // Ceiling division, so the parts cover the content: 250000 bytes over 3 kinds gives parts of
    // 83334, 83334 and 83332 bytes.
    const size_t partSize = (content.size() + kinds.size() - 1) / kinds.size();
    uint32_t first = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
      const size_t begin = i * partSize;
      const size_t end = std::min(content.size(), begin + partSize);
      const uint32_t index = AddSource(
          kinds[i], Bytes(content.begin() + static_cast<std::ptrdiff_t>(begin),
                          content.begin() + static_cast<std::ptrdiff_t>(end)));
      // Sources are appended in turn, so the parts' sources are consecutive from `first`, as the
      // file's firstSource and sourceCount assume.
      if (i == 0) first = index;
    }
    AddFile(path, content, first, static_cast<uint32_t>(kinds.size()), 0);
  }
  size_t FileIndex(const std::string& path) const {
    for (size_t i = 0; i < layout.files.size(); ++i) {
      if (layout.files[i].path == path) return i;
    }
    // An unknown path fails the test but still returns 0, so the caller goes on with the first
    // file.
    ADD_FAILURE() << "no file " << path;
    return 0;
  }
};

// A memory file that counts the bytes read from it.
class CountingFile final : public CGenFile {
 public:
  // `read_` refers to a counter the caller owns, here an entry of the opener's bytesRead, so the
  // count outlives the file.
  CountingFile(Bytes bytes, uint64_t& read) : bytes_(std::move(bytes)), read_(read) {
    size_ = Size();
  }
  // Copies what is left of the bytes up to `length` and counts it; a short read returns false,
  // which is how a file cut short reaches the reader.
  bool Read(void* destination, uint32_t length, uint32_t* count) override {
    const uint32_t position = static_cast<uint32_t>(position_);
    const uint32_t n = position >= Size() ? 0 : std::min(length, Size() - position);
    if (n != 0) std::memcpy(destination, bytes_.data() + position, n);
    position_ = static_cast<int32_t>(position + n);
    if (count != nullptr) *count = n;
    read_ += n;
    readReachedEnd_ = true;
    return n == length;
  }
  bool Write(const void*, uint32_t, uint32_t*) override { return false; }
  uint8_t* ReadBlock(uint32_t) override { return nullptr; }
  void ReleaseBlock(uint8_t*) override {}
  // Seeking moves the position without counting bytes, so a reader that seeks past unwanted bytes
  // adds nothing to bytesRead; a position past the end is allowed and later reads give 0 bytes.
  int32_t Seek(int32_t offset, int origin) override {
    const int64_t base = origin == kSeekBegin ? 0 : origin == kSeekCurrent ? position_ : Size();
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    position_ = static_cast<int32_t>(target);
    return position_;
  }
  void Close() override {}

 private:
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  Bytes bytes_;
  uint64_t& read_;
};

// Serves each source's region at kLead in a file of its own, with bytes after it. Remembers the
// sources opened and the bytes read from each; `fail` makes the opening of one source fail, and
// `lengthChange` / `fileCut` move a region's end or cut its file short.
class MemoryOpener final : public TreeSourceOpener {
 public:
  explicit MemoryOpener(const Tree& tree) : tree_(tree) {}
  // The source is recorded as opened before a planned failure is returned, so a failing source
  // still appears in `opened`.
  ResultCode Open(uint32_t index, const tree_layout::Source& source,
                  std::unique_ptr<CGenFile>& file, uint32_t& offset, uint32_t& length) override {
    EXPECT_EQ(tree_.layout.sources[index].entryName, source.entryName);
    opened.insert(index);
    if (fail.count(index) != 0) return fail[index];
    const Bytes& region = tree_.regions[index];
    // Example for pic.png: 5 lead bytes, its 90000-byte region and 16 bytes after it make a
    // 90021-byte file; a fileCut of 100 leaves 89921, so the region's last 84 bytes are missing.
    Bytes bytes = Concat({Bytes(kLead, 0xEE), region, Text("after the region")});
    bytes.resize(bytes.size() - std::min(bytes.size(), fileCut[index]));
    file = std::make_unique<CountingFile>(std::move(bytes), bytesRead[index]);
    offset = kLead;
    // The maps give 0 for an index not set, so without a change the length is the region's size,
    // kBlock included for a record.
    length = static_cast<uint32_t>(static_cast<int64_t>(region.size()) + lengthChange[index]);
    return kOk;
  }
  // Every source index passed to Open, failing ones included.
  std::set<uint32_t> opened;
  std::map<uint32_t, ResultCode> fail;
  std::map<uint32_t, int64_t> lengthChange;
  std::map<uint32_t, size_t> fileCut;
  // Bytes read, not sought past, from each source's file, summed over every time it was opened.
  std::map<uint32_t, uint64_t> bytesRead;

 private:
  const Tree& tree_;
};

// Writes down what it is told, and keeps each file's bytes; refuses at one step when asked.
class RecordingSink final : public TreeFileSink {
 public:
  bool Begin(const tree_layout::File& file, ResultCode& code) override {
    events.push_back("B " + file.path);
    // Cleared so that a file's kept bytes never include those of the file before it.
    current_.clear();
    return Answer("B " + file.path, code);
  }
  bool Write(const uint8_t* bytes, size_t length, ResultCode& code) override {
    EXPECT_NE(0u, length);
    Append(current_, Bytes(bytes, bytes + length));
    // The step is named after the file last begun; refusing "W path" fails on that file's first
    // write.
    return Answer("W " + events.back().substr(2), code);
  }
  bool Finish(const tree_layout::File& file, bool matched, ResultCode& code) override {
    events.push_back("F " + file.path + (matched ? " ok" : " bad"));
    // Only a matched file is kept, and it is kept before the answer, so a file refused at Finish
    // still appears in `kept`.
    if (matched) kept[file.path] = current_;
    return Answer("F " + file.path, code);
  }
  std::vector<std::string> events;
  std::map<std::string, Bytes> kept;
  std::string refuseAt;  // "B path", "W path" or "F path"
  ResultCode refuseWith = kOk;

 private:
  // Only the one step equal to refuseAt fails; refuseWith left at kOk lets the reader choose the
  // code.
  bool Answer(const std::string& step, ResultCode& code) {
    if (step != refuseAt) return true;
    code = refuseWith;
    return false;
  }
  Bytes current_;
};

// Every place a file can have, in both codecs' records.
Tree SampleTree(PackageCodec codec) {
  // Sources in order: 0 whole.txt, 1 the solid record with s/a, s/b, s/c, 2-4 big.bin's parts, 5
  // pic.png, 6 the stored solid with t/x and t/y; empty files lie at the start, in the middle and
  // at the end.
  Tree tree;
  tree.codec = codec;
  tree.Empty("first.txt");
  tree.Whole("whole.txt", TextLikeBytes(5000, 1), SourceKind::Record);
  // The middle file crosses the readers' 64 KiB buffers.
  tree.Solid({{"s/a", TextLikeBytes(100, 2)}, {"s/b", ProgramLikeBytes(70000, 3)}, {"s/c", {9}}},
             SourceKind::Record, 3);
  tree.Empty("mid/empty");
  tree.Parts("big.bin", RandomBytes(250000, 4),
             {SourceKind::Record, SourceKind::Stored, SourceKind::Record});
  tree.Whole("pic.png", RandomBytes(90000, 5), SourceKind::Stored);
  tree.Solid({{"t/x", TextLikeBytes(10, 6)}, {"t/y", TextLikeBytes(20, 7)}}, SourceKind::Stored,
             1000);
  tree.Empty("last");
  return tree;
}

// The events of a walk in which every wanted file, in layout order, is begun and finished with a
// matching SHA-256.
std::vector<std::string> AllMatched(const Tree& tree, const std::vector<bool>* wanted = nullptr) {
  std::vector<std::string> events;
  for (size_t i = 0; i < tree.layout.files.size(); ++i) {
    if (wanted != nullptr && !(*wanted)[i]) continue;
    events.push_back("B " + tree.layout.files[i].path);
    events.push_back("F " + tree.layout.files[i].path + " ok");
  }
  return events;
}

TEST(ReadTreeFiles, EveryFileArrivesWholeAndInLayoutOrder) {
  for (PackageCodec codec : {PackageCodec::Zlib, PackageCodec::Lzma}) {
    SCOPED_TRACE(codec == PackageCodec::Zlib ? "zlib" : "LZMA");
    const Tree tree = SampleTree(codec);
    MemoryOpener opener(tree);
    RecordingSink sink;
    ASSERT_EQ(kOk, ReadTreeFiles(tree.layout, opener, sink));
    EXPECT_EQ(AllMatched(tree), sink.events);
    EXPECT_TRUE(sink.kept == tree.contents);
    // With every file wanted, each source is opened.
    EXPECT_EQ(tree.layout.sources.size(), opener.opened.size());
  }
}

// Empty files need no source, so wanting them alone opens none.
TEST(ReadTreeFiles, OnlyWantedFilesAreReadAndOnlyTheSourcesTheyNeed) {
  const Tree tree = SampleTree(PackageCodec::Lzma);
  // Sources: 0 whole.txt, 1 the solid record, 2-4 big.bin's parts, 5 pic.png, 6 the stored solid.
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::set<uint32_t> opened;
  } cases[] = {
      {"nothing", {}, {}},
      {"the empty files alone", {"first.txt", "mid/empty", "last"}, {}},
      {"a slice in the middle of a solid record", {"s/b"}, {1}},
      {"a file in parts", {"big.bin"}, {2, 3, 4}},
      {"the second file of a stored solid source", {"t/y"}, {6}},
      {"files on both sides of unwanted sources", {"whole.txt", "mid/empty", "pic.png"}, {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<bool> wanted(tree.layout.files.size(), false);
    for (const auto& path : c.files) wanted[tree.FileIndex(path)] = true;
    MemoryOpener opener(tree);
    RecordingSink sink;
    TreeReadOptions options;
    options.wanted = &wanted;
    ASSERT_EQ(kOk, ReadTreeFiles(tree.layout, opener, sink, options));
    EXPECT_EQ(AllMatched(tree, &wanted), sink.events);
    EXPECT_EQ(c.opened, opener.opened);
    for (const auto& path : c.files) EXPECT_TRUE(sink.kept[path] == tree.contents.at(path)) << path;
  }
}

// Offsets are 100 for the skipped file and 300200 for the wanted one; reading only its 50 bytes
// shows the reader sought past the 300200 bytes before it instead of reading them.
TEST(ReadTreeFiles, AStoredSourceIsSkippedBySeekingPastUnwantedBytes) {
  Tree tree;
  tree.Solid({{"skipped", RandomBytes(300000, 8)}, {"wanted", TextLikeBytes(50, 9)}},
             SourceKind::Stored, 100);
  std::vector<bool> wanted = {false, true};
  MemoryOpener opener(tree);
  RecordingSink sink;
  TreeReadOptions options;
  options.wanted = &wanted;
  ASSERT_EQ(kOk, ReadTreeFiles(tree.layout, opener, sink, options));
  EXPECT_TRUE(sink.kept["wanted"] == tree.contents["wanted"]);
  EXPECT_EQ(50u, opener.bytesRead[0]);
}

// One change to the sample tree, its opener or its sink, and the walk's expected end.
struct FaultCase {
  const char* what;
  std::function<void(Tree&, MemoryOpener&, RecordingSink&)> change;
  ResultCode expected;
  // Compared with the tail of the sink's events, so what came before a fault need not be listed.
  std::vector<std::string> lastEvents;  // the events the walk ends with
};

TEST(ReadTreeFiles, FaultsStopTheWalkAndDiscardTheFileBegun) {
  // Returns a reference into the tree passed in, so a case can change one file's SHA-256 in place.
  auto file = [](Tree& tree, const std::string& path) -> tree_layout::File& {
    return tree.layout.files[tree.FileIndex(path)];
  };
  // The empty file's case ends with its own Begin and Finish, so an empty file's SHA-256 is
  // checked too; a wrong size of source 1 stops the walk before any of its files is begun.
  const FaultCase cases[] = {
      {"a slice of a solid record with another SHA-256",
       [&](Tree& t, MemoryOpener&, RecordingSink&) { file(t, "s/b").sha256[0] ^= 1; },
       kErrInvalidFile, {"B s/b", "F s/b bad"}},
      {"a file in parts with another SHA-256",
       [&](Tree& t, MemoryOpener&, RecordingSink&) { file(t, "big.bin").sha256[31] ^= 1; },
       kErrInvalidFile, {"B big.bin", "F big.bin bad"}},
      {"an empty file whose SHA-256 is not that of no bytes",
       [&](Tree& t, MemoryOpener&, RecordingSink&) { file(t, "mid/empty").sha256[5] ^= 1; },
       kErrInvalidFile, {"F s/c ok", "B mid/empty", "F mid/empty bad"}},
      {"a record that yields a byte more than its source's size",
       [](Tree& t, MemoryOpener&, RecordingSink&) { t.layout.sources[1].size -= 1; },
       kErrInvalidFile, {"F whole.txt ok"}},
      {"a record that yields a byte less than its source's size",
       [](Tree& t, MemoryOpener&, RecordingSink&) { t.layout.sources[1].size += 1; },
       kErrInvalidFile, {"F whole.txt ok"}},
      {"the last part's record does not decode",
       [](Tree& t, MemoryOpener&, RecordingSink&) { t.regions[4][24 + 5] = 1; },
       kErrInvalidFile, {"B big.bin", "F big.bin bad"}},
      {"a stored part's region a byte shorter than its source",
       [](Tree&, MemoryOpener& o, RecordingSink&) { o.lengthChange[3] = -1; },
       kErrInvalidFile, {"B big.bin", "F big.bin bad"}},
      {"a stored region that runs past its file's end",
       [](Tree&, MemoryOpener& o, RecordingSink&) { o.fileCut[5] = 100; },
       kErrReadFault, {"B pic.png", "F pic.png bad"}},
      // The part's payload is more than one read buffer: the first decodes, the second fails.
      {"a record region that runs past its file's end",
       [](Tree&, MemoryOpener& o, RecordingSink&) { o.fileCut[2] = 200; },
       kErrReadFault, {"B big.bin", "F big.bin bad"}},
      {"a part's source that cannot be opened",
       [](Tree&, MemoryOpener& o, RecordingSink&) { o.fail[3] = kErrFileNotFound; },
       kErrFileNotFound, {"B big.bin", "F big.bin bad"}},
      {"the sink refuses to begin a file",
       [](Tree&, MemoryOpener&, RecordingSink& s) { s.refuseAt = "B s/b", s.refuseWith = 112; },
       112, {"F s/a ok", "B s/b"}},
      {"the sink refuses a file's bytes",
       [](Tree&, MemoryOpener&, RecordingSink& s) { s.refuseAt = "W big.bin", s.refuseWith = 112; },
       112, {"B big.bin", "F big.bin bad"}},
      {"the sink cannot keep a file",
       [](Tree&, MemoryOpener&, RecordingSink& s) { s.refuseAt = "F whole.txt", s.refuseWith = 5; },
       5, {"B whole.txt", "F whole.txt ok"}},
      {"the sink refuses an empty file without a code",
       [](Tree&, MemoryOpener&, RecordingSink& s) { s.refuseAt = "B last"; },
       kErrWriteFault, {"F t/y ok", "B last"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tree for each case, since a change mutates it.
    Tree tree = SampleTree(PackageCodec::Lzma);
    MemoryOpener opener(tree);
    RecordingSink sink;
    // The opener keeps a reference to the tree, so changes made here to its regions reach the
    // opener's files.
    c.change(tree, opener, sink);
    EXPECT_EQ(c.expected, ReadTreeFiles(tree.layout, opener, sink));
    // Checked first so that taking the tail below cannot go before the events' start.
    ASSERT_GE(sink.events.size(), c.lastEvents.size());
    EXPECT_EQ(c.lastEvents,
              std::vector<std::string>(sink.events.end() - static_cast<std::ptrdiff_t>(
                                                               c.lastEvents.size()),
                                       sink.events.end()));
    // Every file begun was finished (but one the sink refused to begin), and only matched
    // files were kept.
    const auto count = [&](char step) {
      return std::count_if(sink.events.begin(), sink.events.end(),
                           [&](const std::string& event) { return event[0] == step; });
    };
    // A Begin the sink refused gets no Finish; every other Begin has exactly one.
    EXPECT_EQ(count('B'), count('F') + (sink.refuseAt.rfind("B ", 0) == 0 ? 1 : 0));
    // Even after a fault, any file kept holds exactly its content.
    for (const auto& kept : sink.kept) EXPECT_TRUE(kept.second == tree.contents[kept.first]);
  }
}

// The wanted list has one entry fewer than there are files.
TEST(ReadTreeFiles, AWantedListOfAnotherLengthIsRefused) {
  const Tree tree = SampleTree(PackageCodec::Zlib);
  std::vector<bool> wanted(tree.layout.files.size() - 1, true);
  MemoryOpener opener(tree);
  RecordingSink sink;
  TreeReadOptions options;
  options.wanted = &wanted;
  EXPECT_EQ(kErrInvalidParameter, ReadTreeFiles(tree.layout, opener, sink, options));
  // The length is checked before the walk starts: no file is begun and no source opened.
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(opener.opened.empty());
}

}  // namespace
