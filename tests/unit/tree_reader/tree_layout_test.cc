// The layout's checks, over layouts written by a test-only writer (so that a misreading of the
// format is not shared with Encode): accepted shapes, every field read where the writer put it,
// one named fault per refused case, and every layout cut short.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/tree_layout.h"
#include "support/byte_builders.h"

namespace {

// The layout's fields as raw as the bytes hold them, so that a case can set any of them.
struct RawSource {
  // Written as a single raw byte. The sample uses 1 for records and 2 for stored sources, and the
  // refused cases try 0 and 3.
  uint8_t kind;
  uint64_t size;
  // Written after a 2-byte length by PutText, so a name longer than 65535 bytes would have its
  // length truncated.
  std::string name;
};
// There is no time or digest field; Write supplies fixed ones for every file.
struct RawFile {
  std::string path;
  uint64_t size;
  uint32_t first;
  uint32_t count;
  uint64_t offset;
};
struct RawLayout {
  // Built with an explicit length of 8 so that its last byte is kept.
  std::string magic = std::string("QVRtree\x1a", 8);
  // Version 1 with flags 0 is the only combination the accepted cases use. Version 2 and flags 1
  // are both refused with a reason that mentions "version".
  uint32_t version = 1;
  uint32_t flags = 0;
  std::vector<RawSource> sources;
  std::vector<std::string> folders;
  std::vector<RawFile> files;
  // Counts written in place of the lists' own, when set.
  int64_t sourceCount = -1, folderCount = -1, fileCount = -1;
  // Appended after the last file; any trailing byte is refused.
  Bytes trailing;
};

// Little-endian, low byte first, with bits above `count` bytes dropped. For example, 0x0102 with
// count 4 becomes 02 01 00 00.
void PutLittle(Bytes& bytes, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// A 2-byte length followed by the text's bytes.
void PutText(Bytes& bytes, const std::string& text) {
  PutLittle(bytes, text.size(), 2);
  Append(bytes, Text(text));
}

// Order: magic, version, flags, then the three 4-byte counts, then every source (kind, 8-byte
// size, name), every folder and every file (path, size, time, digest, first, count, offset), and
// finally the trailing bytes.
Bytes Write(const RawLayout& raw) {
  Bytes bytes = Text(raw.magic);
  PutLittle(bytes, raw.version, 4);
  PutLittle(bytes, raw.flags, 4);
  // A forced count replaces the real one only when it is zero or more. The lists are still written
  // in full, so a larger count makes the decoder read past the bytes.
  auto count = [](int64_t forced, size_t real) {
    return forced >= 0 ? static_cast<uint64_t>(forced) : real;
  };
  PutLittle(bytes, count(raw.sourceCount, raw.sources.size()), 4);
  PutLittle(bytes, count(raw.folderCount, raw.folders.size()), 4);
  PutLittle(bytes, count(raw.fileCount, raw.files.size()), 4);
  for (const RawSource& source : raw.sources) {
    bytes.push_back(source.kind);
    PutLittle(bytes, source.size, 8);
    PutText(bytes, source.name);
  }
  for (const std::string& folder : raw.folders) PutText(bytes, folder);
  for (const RawFile& file : raw.files) {
    PutText(bytes, file.path);
    PutLittle(bytes, file.size, 8);
    // Every file gets this time, which ReadsEveryField expects to read back.
    PutLittle(bytes, 1700000000, 4);
    // The digest is 32 bytes of 0x5A rather than a real digest, since these cases only exercise
    // the decoder.
    Append(bytes, Bytes(32, 0x5A));
    PutLittle(bytes, file.first, 4);
    PutLittle(bytes, file.count, 4);
    PutLittle(bytes, file.offset, 8);
  }
  Append(bytes, raw.trailing);
  return bytes;
}

// Sources of 100 (a solid record), 50 (stored) and 30 (a record) bytes: two files in the first,
// one file in parts over the other two, a folder and an empty file.
RawLayout Sample() {
  // a.txt covers bytes 0 to 60 and b/c.txt bytes 60 to 100, filling source 0. big.bin's 80 bytes
  // start at offset 0 of source 1 and take its 50 bytes plus all 30 of source 2.
  RawLayout raw;
  raw.sources = {{1, 100, "~sfx.0"}, {2, 50, "data.cab"}, {1, 30, "~sfx.2"}};
  raw.folders = {"empty/folder"};
  // The empty file has count 0 and offset 0.
  raw.files = {{"a.txt", 60, 0, 1, 0},
               {"b/c.txt", 40, 0, 1, 60},
               {"empty.txt", 0, 0, 0, 0},
               {"big.bin", 80, 1, 2, 0}};
  return raw;
}

bool Decodes(const Bytes& bytes, tree_layout::Layout& layout, std::string& reason) {
  return tree_layout::Decode(bytes.data(), bytes.size(), layout, reason);
}

// Each case changes a fresh copy of the sample. "Nothing at all" replaces it with a default
// RawLayout, whose lists are all empty.
TEST(TreeLayoutDecode, AcceptsWhatTheFormatAllows) {
  const struct {
    const char* what;
    std::function<void(RawLayout&)> change;
  } cases[] = {
      {"the sample", [](RawLayout&) {}},
      {"nothing at all", [](RawLayout& r) { r = RawLayout(); }},
      {"files that leave gaps in their sources",
       [](RawLayout& r) { r.files[1] = {"b/c.txt", 30, 0, 1, 65}; }},
      {"a file over three sources",
       [](RawLayout& r) { r.files = {{"x", 82, 0, 3, 98}}; }},
      {"empty files before and after the others",
       [](RawLayout& r) { r.files.insert(r.files.begin(), {"zero", 0, 0, 0, 0}); }},
      {"UTF-8 names", [](RawLayout& r) { r.files[0].path = "\xc3\xa9t\xc3\xa9/\xe6\x97\xa5.txt"; }},
      {"a stored source of no bytes", [](RawLayout& r) { r.sources.push_back({2, 0, "~sfx.3"}); }},
  };
  // Worked spans: the gap case puts 30 bytes at offset 65, leaving bytes 60 to 65 and 95 to 100 of
  // source 0 unused. The three-source file starts at 98 and takes 2 + 50 + 30 = 82 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawLayout raw = Sample();
    c.change(raw);
    tree_layout::Layout layout;
    std::string reason;
    // The decoder's reason is printed only when it refuses.
    EXPECT_TRUE(Decodes(Write(raw), layout, reason)) << reason;
  }
}

// Source 1 and file 1 are checked because they differ from the defaults in kind and offset.
TEST(TreeLayoutDecode, ReadsEveryField) {
  tree_layout::Layout layout;
  std::string reason;
  ASSERT_TRUE(Decodes(Write(Sample()), layout, reason)) << reason;
  ASSERT_EQ(3u, layout.sources.size());
  EXPECT_EQ(tree_layout::SourceKind::Stored, layout.sources[1].kind);
  EXPECT_EQ(50u, layout.sources[1].size);
  EXPECT_EQ("data.cab", layout.sources[1].entryName);
  EXPECT_EQ(std::vector<std::string>{"empty/folder"}, layout.folders);
  ASSERT_EQ(4u, layout.files.size());
  const tree_layout::File& file = layout.files[1];
  EXPECT_EQ("b/c.txt", file.path);
  EXPECT_EQ(40u, file.size);
  EXPECT_EQ(1700000000u, file.time);
  // Only the last digest byte is checked; every digest byte was written as 0x5A.
  EXPECT_EQ(0x5A, file.sha256[31]);
  EXPECT_EQ(0u, file.firstSource);
  EXPECT_EQ(1u, file.sourceCount);
  EXPECT_EQ(60u, file.offset);
  // And Encode writes what Decode read.
  const std::vector<uint8_t> again = tree_layout::Encode(layout);
  // The bytes must match exactly, so Encode and this test's writer agree on field order and
  // widths.
  EXPECT_TRUE(again == Write(Sample()));
}

TEST(TreeLayoutDecode, RefusesEachFault) {
  const struct {
    const char* what;
    std::function<void(RawLayout&)> change;
    const char* reason;  // a part of the reason given
  } cases[] = {
      {"another magic", [](RawLayout& r) { r.magic[0] = 'X'; }, "magic"},
      {"version 2", [](RawLayout& r) { r.version = 2; }, "version"},
      {"flags set", [](RawLayout& r) { r.flags = 1; }, "version"},
      {"a source count past the bytes", [](RawLayout& r) { r.sourceCount = 1000; }, "count"},
      {"a folder count past the bytes", [](RawLayout& r) { r.folderCount = 100; }, "count"},
      {"a file count past the bytes", [](RawLayout& r) { r.fileCount = 5; }, "count"},
      {"a huge source count", [](RawLayout& r) { r.sourceCount = 0xFFFFFFFF; }, "count"},
      // 20 folders of 3 bytes fit in the bytes after the sources, but not beside 4 files.
      {"a folder count that fits alone but not beside the files",
       [](RawLayout& r) { r.folderCount = 20; }, "counts exceed"},
      {"source kind 0", [](RawLayout& r) { r.sources[0].kind = 0; }, "unknown kind"},
      {"source kind 3", [](RawLayout& r) { r.sources[2].kind = 3; }, "unknown kind"},
      {"a source name with a folder", [](RawLayout& r) { r.sources[1].name = "sub/data.cab"; },
       "bare"},
      {"a source name with a backslash", [](RawLayout& r) { r.sources[1].name = "sub\\x"; }, "bare"},
      {"an empty source name", [](RawLayout& r) { r.sources[1].name = ""; }, "bare"},
      {"a source name with a NUL", [](RawLayout& r) { r.sources[1].name = std::string("a\0b", 3); },
       "bare"},
      {"sources too large to add up",
       [](RawLayout& r) { r.sources[0].size = r.sources[1].size = UINT64_MAX / 2; }, "large"},
      {"a folder going up", [](RawLayout& r) { r.folders[0] = "../up"; }, "folder"},
      {"a folder with a doubled separator", [](RawLayout& r) { r.folders[0] = "a//b"; }, "folder"},
      {"an absolute file path", [](RawLayout& r) { r.files[0].path = "/a.txt"; }, "file '/a.txt'"},
      {"a device name", [](RawLayout& r) { r.files[0].path = "b/NUL.txt"; }, "device"},
      {"a stream name", [](RawLayout& r) { r.files[0].path = "a.txt:stream"; }, "a.txt:stream"},
      {"a file past its source's end", [](RawLayout& r) { r.files[1].offset = 61; }, "inside"},
      {"a file starting at its source's end", [](RawLayout& r) { r.files[1] = {"b", 1, 0, 1, 100}; },
       "inside"},
      {"a file naming a source beyond the layout's", [](RawLayout& r) { r.files[3].first = 3; },
       "beyond"},
      {"a file whose sources run past the layout's", [](RawLayout& r) { r.files[3].count = 3; },
       "beyond"},
      {"a file of no bytes with a source", [](RawLayout& r) { r.files[2].count = 1; }, "inside"},
      {"an empty file with an offset", [](RawLayout& r) { r.files[2].offset = 4; }, "no source"},
      {"a file with bytes and no source", [](RawLayout& r) { r.files[0].count = 0; }, "no source"},
      {"overlapping files", [](RawLayout& r) { r.files[1].offset = 59; r.files[1].size = 41; },
       "overlaps"},
      {"files out of order", [](RawLayout& r) { std::swap(r.files[0], r.files[1]); }, "overlaps"},
      {"a file over two sources ending before the second",
       [](RawLayout& r) { r.files[3].size = 50; }, "none of its bytes"},
      {"a file over two sources starting after the first",
       [](RawLayout& r) { r.files[3] = {"big.bin", 20, 0, 2, 100}; }, "none of its bytes"},
      {"a byte after the last file", [](RawLayout& r) { r.trailing = {0}; }, "after its last"},
  };
  // Worked faults: an offset of 61 plus 40 bytes ends at 101, past source 0's 100. Swapping the
  // files puts offset 60 before offset 0. A 50-byte big.bin fits wholly in source 1, leaving its
  // second source with none of its bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawLayout raw = Sample();
    c.change(raw);
    tree_layout::Layout layout;
    std::string reason;
    // The decode must fail, and the reason must contain the case's fragment, so a refusal for a
    // different cause still fails the test.
    EXPECT_FALSE(Decodes(Write(raw), layout, reason));
    EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;
  }
}

// Every prefix of the sample, from zero bytes up to one byte short of the whole, must be refused.
TEST(TreeLayoutDecode, RefusesEveryCutShortLayout) {
  const Bytes whole = Write(Sample());
  for (size_t length = 0; length < whole.size(); ++length) {
    tree_layout::Layout layout;
    std::string reason;
    EXPECT_FALSE(tree_layout::Decode(whole.data(), length, layout, reason)) << length;
  }
}

}  // namespace
