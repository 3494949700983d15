// The directory walk over a memory file: precedence of results, texts, replacement and
// appending, and chunks that do not fit.
#include <algorithm>
#include <cctype>
#include <functional>

#include <gtest/gtest.h>

#include "archive/sfx_archive.h"
#include "test_package.h"

namespace {

const Bytes kMode = ChunkBytes("MODE", Text("extract"));
const Bytes kBadLocation = ChunkBytes("PTRL", U32Bytes({1, 2}));

struct DirectoryCase {
  const char* name;
  Bytes directory;
  ResultCode expected;
  std::function<void(const SfxArchive&)> check;
};

std::vector<std::wstring> Names(const SfxArchive& archive) {
  std::vector<std::wstring> names;
  for (const SfxEntry& entry : archive.entries) names.push_back(entry.name);
  return names;
}

Bytes DropTail(Bytes bytes, size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

// A header whose length runs past the end of the directory by `extra` bytes.
Bytes OverlongChunk(const char (&tag)[5], const std::string& body, uint32_t extra) {
  Bytes chunk = ChunkBytes(tag, Text(body));
  const Bytes length = U32Bytes({static_cast<uint32_t>(body.size()) + extra});
  std::copy(length.begin(), length.end(), chunk.begin() + 4);
  return chunk;
}

const DirectoryCase kCases[] = {
    {"complete directory fills every field",
     Concat({kMode, ChunkBytes("SFXN", Text("Suite")), ChunkBytes("CMDL", Text("/sfx")),
             ChunkBytes("CMDP", U32Bytes({100, 200})),
             ChunkBytes("LIST", Concat({FileChunk("a.bin", 10, 20, 30),
                                        FileChunk("b.bin", 40, 50, 0xFFFFFFFF)}))}),
     0,
     [](const SfxArchive& a) {
       EXPECT_EQ(a.packageName, L"Suite");
       EXPECT_EQ(a.commandTemplate, L"/sfx");
       EXPECT_EQ(a.mainOffset, 100u);
       EXPECT_EQ(a.mainLength, 200u);
       ASSERT_EQ(a.entries.size(), 2u);
       EXPECT_EQ(a.entries[0].name, L"a.bin");
       EXPECT_EQ(a.entries[0].offset, 10u);
       EXPECT_EQ(a.entries[0].length, 20u);
       EXPECT_EQ(a.entries[0].time, 30);
       EXPECT_EQ(a.entries[1].time, 4294967295LL) << "the time's high half is 0, not a sign";
     }},
    {"missing MODE", Concat({ChunkBytes("SFXN", Text("x"))}), 87, nullptr},
    {"MODE in other case", ChunkBytes("MODE", Text("Extract")), 87, nullptr},
    {"MODE followed by a zero byte", ChunkBytes("MODE", Text(std::string("extract\0", 8))),
     87, nullptr},
    {"later MODE replaces a good one",
     Concat({kMode, ChunkBytes("MODE", Text("install"))}), 87, nullptr},
    {"CMDP of 12 bytes wins over a wrong MODE and a bad list",
     Concat({ChunkBytes("MODE", Text("x")),
             ChunkBytes("LIST", ChunkBytes("FILE", kBadLocation)),
             ChunkBytes("CMDP", U32Bytes({1, 2, 3})), kMode}),
     kResultBadCommandLocation, nullptr},
    {"CMDP running past the end is still refused by its length",
     Concat({kMode, OverlongChunk("CMDP", "1234", 100)}), kResultBadCommandLocation, nullptr},
    {"wrong MODE wins over a malformed PTRL",
     Concat({ChunkBytes("LIST", ChunkBytes("FILE", kBadLocation))}), 87, nullptr},
    {"without CMDP the main location stays 0", kMode, 0,
     [](const SfxArchive& a) {
       EXPECT_EQ(a.mainOffset, 0u);
       EXPECT_EQ(a.mainLength, 0u);
       EXPECT_TRUE(a.entries.empty());
     }},
    {"text chunks: empty, cut at a zero byte, widened byte by byte",
     Concat({kMode, ChunkBytes("CMDL", Bytes{}),
             ChunkBytes("SFXN", Text(std::string("abc\0def", 7))),
             ChunkBytes("LIST", FileChunk("\xE9t\xE9.txt", 0, 0, 0))}),
     0,
     [](const SfxArchive& a) {
       EXPECT_EQ(a.commandTemplate, L"");
       EXPECT_EQ(a.packageName, L"abc");
       ASSERT_EQ(a.entries.size(), 1u);
       EXPECT_EQ(a.entries[0].name, L"\u00e9t\u00e9.txt");
     }},
    {"later chunks replace earlier ones",
     Concat({kMode, ChunkBytes("SFXN", Text("first")), ChunkBytes("SFXN", Text("second")),
             ChunkBytes("CMDP", U32Bytes({1, 2})), ChunkBytes("CMDP", U32Bytes({3, 4}))}),
     0,
     [](const SfxArchive& a) {
       EXPECT_EQ(a.packageName, L"second");
       EXPECT_EQ(a.mainOffset, 3u);
       EXPECT_EQ(a.mainLength, 4u);
     }},
    {"two LIST chunks append to one table in order",
     Concat({ChunkBytes("LIST", Concat({FileChunk("1", 0, 1, 0), FileChunk("2", 0, 1, 0)})), kMode,
             ChunkBytes("LIST", FileChunk("3", 0, 1, 0))}),
     0,
     [](const SfxArchive& a) {
       EXPECT_EQ(Names(a), (std::vector<std::wstring>{L"1", L"2", L"3"}));
     }},
    {"unknown tags are skipped at every level",
     Concat({ChunkBytes("XTRA", Text("??")), kMode,
             ChunkBytes("LIST", Concat({ChunkBytes("NOTE", Text("x")),
                                        ChunkBytes("FILE", Concat({ChunkBytes("SIZE", U32Bytes({9})),
                                                                   ChunkBytes("NAME", Text("n")),
                                                                   ChunkBytes("PTRL",
                                                                              U32Bytes({5, 6, 7}))}))}))}),
     0,
     [](const SfxArchive& a) {
       ASSERT_EQ(a.entries.size(), 1u);
       EXPECT_EQ(a.entries[0].name, L"n");
       EXPECT_EQ(a.entries[0].offset, 5u);
     }},
    {"FILE without NAME gives an entry with an empty name",
     Concat({kMode, ChunkBytes("LIST", ChunkBytes("FILE", ChunkBytes("PTRL", U32Bytes({1, 2, 3}))))}),
     0,
     [](const SfxArchive& a) {
       ASSERT_EQ(a.entries.size(), 1u);
       EXPECT_EQ(a.entries[0].name, L"");
       EXPECT_EQ(a.entries[0].length, 2u);
     }},
    {"FILE without PTRL is refused",
     Concat({kMode, ChunkBytes("LIST", Concat({FileChunk("good", 0, 1, 0),
                                               ChunkBytes("FILE", ChunkBytes("NAME", Text("x")))}))}),
     1006, [](const SfxArchive& a) { EXPECT_EQ(Names(a), std::vector<std::wstring>{L"good"}); }},
    {"malformed PTRL in the last FILE", Concat({kMode, ChunkBytes("LIST", Concat({FileChunk("good", 0, 1, 0), ChunkBytes("FILE", kBadLocation)}))}),
     1006, [](const SfxArchive& a) { EXPECT_EQ(Names(a), std::vector<std::wstring>{L"good"}); }},
    {"malformed PTRL before a good FILE stops the list",
     Concat({kMode, ChunkBytes("LIST", Concat({ChunkBytes("FILE", kBadLocation), FileChunk("later", 0, 1, 0)}))}),
     1006, [](const SfxArchive& a) { EXPECT_TRUE(a.entries.empty()); }},
    {"a good LIST after a malformed one does not hide it",
     Concat({kMode, ChunkBytes("LIST", ChunkBytes("FILE", kBadLocation)),
             ChunkBytes("LIST", FileChunk("later", 0, 1, 0))}),
     1006, nullptr},
    {"a chunk running past the end is not used and ends the walk",
     Concat({kMode, ChunkBytes("SFXN", Text("kept")), OverlongChunk("CMDL", "cut", 1)}), 0,
     [](const SfxArchive& a) {
       EXPECT_EQ(a.packageName, L"kept");
       EXPECT_EQ(a.commandTemplate, L"");
     }},
    {"a CMDP of 8 bytes running past the end is not used",
     Concat({kMode, OverlongChunk("CMDP", "12345", 3)}), 0,
     [](const SfxArchive& a) { EXPECT_EQ(a.mainOffset, 0u); }},
    {"a length near 2^32 does not wrap around",
     Concat({kMode, OverlongChunk("LIST", "", 0xFFFFFFFF)}), 0,
     [](const SfxArchive& a) { EXPECT_TRUE(a.entries.empty()); }},
    {"a FILE running past its LIST is not used",
     Concat({kMode, ChunkBytes("LIST", Concat({FileChunk("in", 0, 1, 0), OverlongChunk("FILE", "", 8)})),
             ChunkBytes("SFXN", Text("after"))}),
     0,
     [](const SfxArchive& a) {
       EXPECT_EQ(Names(a), std::vector<std::wstring>{L"in"});
       EXPECT_EQ(a.packageName, L"after") << "only the list's own walk ends";
     }},
    {"a PTRL running past its FILE leaves the entry without a location",
     Concat({kMode, ChunkBytes("LIST", ChunkBytes("FILE", DropTail(ChunkBytes("PTRL", U32Bytes({1, 2, 3})), 4)))}),
     1006, [](const SfxArchive& a) { EXPECT_TRUE(a.entries.empty()); }},
    {"a tail too short for a chunk header is ignored",
     Concat({kMode, ChunkBytes("SFXN", Text("x")), Text("LIST\x01")}), 0,
     [](const SfxArchive& a) { EXPECT_EQ(a.packageName, L"x"); }},
    {"an empty directory has no MODE", Bytes{}, 87, nullptr},
};

void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

class DirectoryWalk : public testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryWalk, ResultAndFields) {
  const DirectoryCase& c = GetParam();
  SfxArchive archive;
  CMFile view;
  Bytes bytes = c.directory;
  bytes.reserve(1);  // a block for the view even when the directory is empty
  ASSERT_TRUE(view.Open(static_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(archive.ParseDirectory(view), c.expected);
  if (c.check) c.check(archive);
}

// The limit on the entries kept: a record beyond it ends the walk of its list like a
// malformed one, across lists, and says so.
TEST(DirectoryWalkLimit, KeepsAtMostTheLimitAcrossLists) {
  const Bytes list = Concat({FileChunk("a", 1, 2, 3), FileChunk("b", 4, 5, 6)});
  const Bytes directory = Concat({ChunkBytes("MODE", Text("extract")), ChunkBytes("LIST", list),
                                  ChunkBytes("LIST", list)});
  struct Case {
    size_t limit;
    ResultCode expected;
    size_t kept;
    bool reached;
  };
  for (const Case& c : {Case{0, 1006, 0, true}, Case{1, 1006, 1, true}, Case{3, 1006, 3, true},
                        Case{4, 0, 4, false}}) {
    SCOPED_TRACE(c.limit);
    SfxArchive archive;
    archive.entryLimit = c.limit;
    CMFile view;
    ASSERT_TRUE(view.Open(directory.data(), static_cast<uint32_t>(directory.size())));
    EXPECT_EQ(archive.ParseDirectory(view), c.expected);
    EXPECT_EQ(archive.entries.size(), c.kept);
    EXPECT_EQ(archive.entryLimitReached, c.reached);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryWalk, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DirectoryCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
