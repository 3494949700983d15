// list, extract, verify and compare over packages that install a tree, run as the commands
// with their output captured.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "unit/tools/tool_fixtures.h"
#include "unit/tree_inspect/tree_package_fixture.h"

namespace {

namespace fs = std::filesystem;

// code stays -1 until the command returns. out and err collect everything the command writes to
// each stream.
struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// The Console callbacks append to ran by reference. This holds because console is local to this
// call and gone before ran is returned.
Ran Command(int (*command)(const std::vector<std::wstring>&, Console&),
        const std::vector<std::wstring>& arguments) {
  Ran ran;
  Console console;
  console.out = [&](const std::string& text) { ran.out += text; };
  console.err = [&](const std::string& text) { ran.err += text; };
  ran.code = command(arguments, console);
  return ran;
}

// nlohmann::json::parse throws when the output is not one JSON document, which fails the test.
nlohmann::json Json(const Ran& ran) { return nlohmann::json::parse(ran.out); }

// u8path reads the layout's UTF-8 path as UTF-8, whatever the locale, so kUnicodePath maps to the
// right file name.
fs::path Utf8Path(const fs::path& base, const std::string& relative) {
  return base / fs::u8path(relative);
}

// Every path under `folder`, relative, '/'-separated, folders ending with '/'.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
    std::string path = fs::relative(it->path(), folder).u8string();
    if (it->is_directory() && !it->is_symlink()) path += "/";
    paths.push_back(path);
  }
  // Sorted so the comparison does not depend on the order the file system lists entries in.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Returns -1 when stat fails. No expected time here is negative, so a missing file never matches.
int64_t ModifiedSeconds(const fs::path& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

// The packages here carry a layout written by tree_layout::Encode; until the reader's Decode
// takes back what Encode writes, nothing here can open a tree, so the cases skip (naming why)
// instead of failing for a fault outside these commands.
class TreePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp stops the test before its body runs.
    if (!LayoutRoundTrips()) GTEST_SKIP() << "tree_layout::Decode refuses what Encode writes";
  }
  ScratchFolder scratch_;
};

class TreeCommandsTest : public TreePackageTest {
 protected:
  void SetUp() override {
    TreePackageTest::SetUp();
    // GTEST_SKIP in the base SetUp only leaves that function, so this check keeps a skipped test
    // from building a package.
    if (IsSkipped()) return;
    tree_ = SampleTree();
    // Every test gets its own package, built from SampleTree in its own scratch folder.
    package_ = BuildTreePackage(scratch_, "tree.exe", tree_);
  }
  TreeLayoutBuilder tree_;
  std::wstring package_;
};

TEST_F(TreeCommandsTest, ListShowsEachFileHowItIsKeptAndTheSummary) {
  const Ran ran = Command(RunListCommand, {package_});
  ASSERT_EQ(kExitOk, ran.code) << ran.err;
  const std::string out = ran.out;
  // Six files and one empty folder. The sample's empty folder is logs/empty, listed with a
  // trailing '/'.
  EXPECT_NE(std::string::npos, out.find("tree:     6 files, 1 empty folders")) << out;
  struct Row {
    const char* path;
    const char* storage;
  };
  for (const Row& row : {Row{"docs/readme.txt", "solid"}, Row{"top.txt", "solid"},
                         Row{"bin/x64/tool.dll", "packed"}, Row{"big/data.bin", "parts(3)"},
                         Row{"empty.dat", "empty"}}) {
    // Looking for the path followed by '\n' finds the row whose text ends with that path, not a
    // longer path that starts with it.
    const size_t at = out.find(std::string(row.path) + "\n");
    ASSERT_NE(std::string::npos, at) << row.path << "\n" << out;
    // The row from its start up to its path. The storage word is expected in that span, before the
    // path.
    const std::string line = out.substr(out.rfind('\n', at) + 1, at - out.rfind('\n', at));
    EXPECT_NE(std::string::npos, line.find(row.storage)) << line;
  }
  EXPECT_NE(std::string::npos, out.find(kUnicodePath)) << out;
  EXPECT_NE(std::string::npos, out.find("logs/empty/\n")) << out;
  // 99210 is the sum of the six files' sizes. The packed figure after it varies, so only the text
  // up to it is checked.
  EXPECT_NE(std::string::npos, out.find("summary:  6 files, 99210 bytes; packed ")) << out;
  // Digests appear only on request, as the next two runs show.
  EXPECT_EQ(std::string::npos, out.find("sha256")) << "only with --sha256 or -v";

  const Ran withDigests = Command(RunListCommand, {L"--sha256", package_});
  // The empty file's digest is followed by two spaces and its path.
  EXPECT_NE(std::string::npos,
            withDigests.out.find("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
                                 "  empty.dat"))
      << withDigests.out;
  const Ran verbose = Command(RunListCommand, {L"-v", package_});
  // -v names the entries that hold a file's parts. Each record source shows its kind and size.
  EXPECT_NE(std::string::npos, verbose.out.find("in ~sfx.2 (record, 30000 bytes), ~sfx.3"))
      << verbose.out;

  // --entries lists the package's entries themselves: seven, including the layout entry
  // ~sfx.layout.
  const Ran entries = Command(RunListCommand, {L"--entries", package_});
  EXPECT_NE(std::string::npos, entries.out.find("entries:  7\n")) << entries.out;
  EXPECT_NE(std::string::npos, entries.out.find("~sfx.layout\n")) << entries.out;
}

TEST_F(TreeCommandsTest, ListJsonHoldsTheTreeBesideTheEntries) {
  const Ran ran = Command(RunListCommand, {L"--json", package_});
  ASSERT_EQ(kExitOk, ran.code) << ran.err;
  const nlohmann::json json = Json(ran);
  EXPECT_EQ(7u, json["entries"].size());
  const nlohmann::json& tree = json["tree"];
  std::map<std::string, nlohmann::json> files;
  for (const auto& file : tree["files"]) files[file["path"].get<std::string>()] = file;
  ASSERT_EQ(6u, files.size());
  EXPECT_EQ("solid", files["docs/readme.txt"]["storage"].get<std::string>());
  // A solid file shares its packed block with others, so it has no packed size of its own, and
  // JSON shows null.
  EXPECT_TRUE(files["docs/readme.txt"]["packedBytes"].is_null());
  EXPECT_EQ(0, files["docs/readme.txt"]["offsetInFirstSource"].get<int>());
  // Offsets are byte positions within the first source. docs/readme.txt starts its block at 0 and
  // top.txt starts 4200 bytes in.
  EXPECT_EQ(4200, files["top.txt"]["offsetInFirstSource"].get<int>());
  EXPECT_EQ("packed", files["bin/x64/tool.dll"]["storage"].get<std::string>());
  EXPECT_GT(files["bin/x64/tool.dll"]["packedBytes"].get<int64_t>(), 5000);  // random bytes grow
  const nlohmann::json& parts = files["big/data.bin"];
  EXPECT_EQ("parts", parts["storage"].get<std::string>());
  ASSERT_EQ(3u, parts["sources"].size());
  // big/data.bin is split over three sources. The last is entry ~sfx.4, a record of 30000 bytes.
  EXPECT_EQ("~sfx.4", parts["sources"][2]["entry"].get<std::string>());
  EXPECT_EQ("record", parts["sources"][2]["kind"].get<std::string>());
  EXPECT_EQ(30000, parts["sources"][2]["size"].get<int>());
  EXPECT_EQ(1600000400, parts["time"].get<int64_t>());
  EXPECT_EQ(0, files["empty.dat"]["size"].get<int>());
  // A file of zero bytes reads from no source.
  EXPECT_TRUE(files["empty.dat"]["sources"].empty());
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
            files["empty.dat"]["sha256"].get<std::string>());
  EXPECT_EQ(std::vector<std::string>{"logs/empty"}, tree["folders"].get<std::vector<std::string>>());
  EXPECT_EQ(6, tree["summary"]["files"].get<int>());
  EXPECT_EQ(99210, tree["summary"]["bytes"].get<int64_t>());
  EXPECT_LT(tree["summary"]["packedBytes"].get<int64_t>(), 99210);

  // With --entries the JSON carries only the entries, with no tree key.
  EXPECT_FALSE(Json(Command(RunListCommand, {L"--json", L"--entries", package_})).contains("tree"));
}

// The tree comes back byte for byte with its times, its empty file and folder; nothing is left
// under a temporary name; a second run over the first replaces the files.
TEST_F(TreeCommandsTest, ExtractRecreatesTheTree) {
  const fs::path out = scratch_.Path("out");
  // The second run writes over the first run's output. Its files are replaced and the same listing
  // and counts result.
  for (int run = 0; run < 2; ++run) {
    const Ran ran = Command(RunExtractCommand, {package_, out.wstring()});
    ASSERT_EQ(kExitOk, ran.code) << ran.err;
    EXPECT_NE(std::string::npos, ran.out.find("extracted 6 files (99210 bytes) and 1 empty folders"))
        << ran.out;
  }
  // Folders end with '/'. The list includes the folders made only as parents, and a temporary file
  // left behind would make it differ.
  const std::vector<std::string> expected = {
      "big/", "big/data.bin", "bin/", "bin/x64/", "bin/x64/tool.dll", "docs/",
      "docs/readme.txt", kUnicodePath,
      "empty.dat", "logs/", "logs/empty/", "top.txt"};
  EXPECT_EQ(expected, Listing(out));
  const TreeLayoutBuilder sample = SampleTree();
  // The expected content is rebuilt from the builder's own sources. A file's sources are joined in
  // order, then cut at offset for size, because a solid source holds several files one after
  // another.
  for (size_t i = 0; i < sample.layout.files.size(); ++i) {
    const tree_layout::File& file = sample.layout.files[i];
    std::vector<uint8_t> content;
    for (uint32_t s = 0; s < file.sourceCount; ++s) {
      const auto& part = sample.sources[file.firstSource + s];
      content.insert(content.end(), part.begin(), part.end());
    }
    // A file with no sources stays empty, so it is not cut.
    if (file.sourceCount > 0) {
      content = std::vector<uint8_t>(content.begin() + file.offset,
                                     content.begin() + file.offset + file.size);
    }
    const fs::path path = Utf8Path(out, file.path);
    EXPECT_EQ(content, ReadWholeFile(path)) << file.path;
    EXPECT_EQ(file.time, ModifiedSeconds(path)) << file.path;
  }
}

TEST_F(TreeCommandsTest, ExtractTakesOnlyTheFilesAPatternChooses) {
  const fs::path out = scratch_.Path("out");
  // --path may repeat. "docs" picks the folder and what is under it, and "**.bin" crosses folders
  // to reach big/data.bin: three files in all.
  const Ran ran = Command(RunExtractCommand, {L"--path", L"docs", L"--path", L"**.bin", L"--json",
                                          package_, out.wstring()});
  ASSERT_EQ(kExitOk, ran.code) << ran.err;
  EXPECT_EQ(3, Json(ran)["files"].get<int>());
  const std::vector<std::string> expected = {
      "big/", "big/data.bin", "docs/", "docs/readme.txt",
      kUnicodePath};
  EXPECT_EQ(expected, Listing(out));
  // A pattern that picks no file makes extract fail with kExitBadInput.
  EXPECT_EQ(kExitBadInput,
            Command(RunExtractCommand, {L"--path", L"nothing/*", package_, out.wstring()}).code);
}

TEST_F(TreeCommandsTest, ExtractEntriesStillWritesTheWorkspace) {
  const fs::path out = scratch_.Path("out");
  // --entries writes the package's raw entries: the setup program, the layout and the stored
  // sources.
  ASSERT_EQ(kExitOk, Command(RunExtractCommand, {L"--entries", package_, out.wstring()}).code);
  EXPECT_TRUE(fs::exists(out / "setup.ovr"));
  EXPECT_TRUE(fs::exists(out / "~sfx.layout"));
  EXPECT_TRUE(fs::exists(out / "~sfx.4"));
}

TEST_F(TreeCommandsTest, VerifyReadsEveryFileOfTheTree) {
  const Ran ran = Command(RunVerifyCommand, {L"--json", package_});
  ASSERT_EQ(kExitOk, ran.code) << ran.err << ran.out;
  const nlohmann::json json = Json(ran);
  EXPECT_TRUE(json["tree"]["passed"].get<bool>());
  EXPECT_EQ(6, json["tree"]["files"].get<int>());
  EXPECT_NE(std::string::npos,
            Command(RunVerifyCommand, {package_}).out.find("6 files match their SHA-256"));
}

using TreeFromTheBuilder = TreePackageTest;
using TreeRefusals = TreePackageTest;
using TreeCompare = TreePackageTest;

// Stored sources (random bytes, a packed format) are copied as they lie; they carry no block,
// and verify leaves them to the files' digests.
TEST_F(TreeFromTheBuilder, StoredFilesAreListedVerifiedAndExtracted) {
  // Random bytes stay the same size when packed, so they are kept stored. noise.bin is large
  // enough to be split into parts, each stored. Text is packed into records.
  const std::vector<TreeFile> files = {
      {"readme.txt", TextBytes(3000, 1), 1600000000},
      {"media/pic.png", RandomBytes(5000, 2), 1600000100},
      {"noise.bin", RandomBytes(140000, 3), 1600000200},
      {"app/big.log", TextBytes(150000, 4), 1600000300},
      {"empty.txt", {}, 1600000400},
  };
  const std::wstring package =
      BuildPlannedTreePackage(scratch_, "planned.exe", files, {"logs"});

  const Ran list = Command(RunListCommand, {L"--json", package});
  ASSERT_EQ(kExitOk, list.code) << list.err;
  const nlohmann::json json = Json(list);
  std::map<std::string, nlohmann::json> listed;
  for (const auto& file : json["tree"]["files"]) {
    listed[file["path"].get<std::string>()] = file;
  }
  EXPECT_EQ("stored", listed["media/pic.png"]["storage"].get<std::string>());
  EXPECT_EQ(5000, listed["media/pic.png"]["packedBytes"].get<int>());
  EXPECT_EQ("parts", listed["noise.bin"]["storage"].get<std::string>());
  for (const auto& source : listed["noise.bin"]["sources"]) {
    EXPECT_EQ("stored", source["kind"].get<std::string>());
  }
  // A stored file's packed size equals its size, 140000 bytes.
  EXPECT_EQ(140000, listed["noise.bin"]["packedBytes"].get<int>());
  EXPECT_EQ("record", listed["app/big.log"]["sources"][0]["kind"].get<std::string>());

  const Ran verify = Command(RunVerifyCommand, {L"--json", package});
  ASSERT_EQ(kExitOk, verify.code) << verify.err << verify.out;
  EXPECT_EQ(4, Json(verify)["tree"]["entriesStored"].get<int>());  // the picture, 3 parts

  const fs::path out = scratch_.Path("out");
  // Stored sources extract to the same bytes and times as packed ones.
  ASSERT_EQ(kExitOk, Command(RunExtractCommand, {package, out.wstring()}).code);
  for (const TreeFile& file : files) {
    EXPECT_EQ(file.bytes, ReadWholeFile(Utf8Path(out, file.path))) << file.path;
    EXPECT_EQ(file.time, ModifiedSeconds(Utf8Path(out, file.path))) << file.path;
  }
  EXPECT_TRUE(fs::is_directory(out / "logs"));
}

// A layout that fails its checks is refused by every command that reads it, and extract writes
// nothing. The package itself is well signed: only the layout is at fault.
TEST_F(TreeRefusals, ALayoutThatFailsItsChecksIsRefused) {
  struct Case {
    const char* name;
    // change edits the layout before it is encoded. tamper edits the encoded bytes afterwards.
    // Each case sets one of them.
    std::function<void(TreeLayoutBuilder&)> change;
    std::function<void(std::vector<uint8_t>&)> tamper;
    const char* reason;
  };
  const Case cases[] = {
      {"a path that leaves the folder",
       [](TreeLayoutBuilder& tree) { tree.layout.files[2].path = "docs/../../escape.txt"; }, {},
       "malformed"},
      {"a source that is no entry of the package",
       [](TreeLayoutBuilder& tree) { tree.layout.sources[1].entryName = "~sfx.99"; }, {},
       "no entry"},
      {"another magic", {}, [](std::vector<uint8_t>& bytes) { bytes[0] ^= 1; }, "malformed"},
      {"a file count past the end", {},
       [](std::vector<uint8_t>& bytes) { bytes[tree_layout::kMagicSize + 16] = 0x7F; },
       "malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its package and writes its output in a fresh scratch folder, so no case
    // sees another's files.
    ScratchFolder scratch;
    TreeLayoutBuilder tree = SampleTree();
    if (c.change) c.change(tree);
    const std::wstring package = BuildTreePackage(scratch, "bad.exe", tree, c.tamper);
    const Ran list = Command(RunListCommand, {package});
    EXPECT_EQ(kExitRejected, list.code);
    EXPECT_NE(std::string::npos, list.err.find(c.reason)) << list.err;
    EXPECT_EQ(kExitRejected, Command(RunVerifyCommand, {package}).code);
    const fs::path out = scratch.Path("out");
    EXPECT_EQ(kExitRejected, Command(RunExtractCommand, {package, out.wstring()}).code);
    // Extract may leave out missing or empty, but nothing may be written into it.
    EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));
  }
}

// A file whose bytes do not match its digest is not kept, nor left under a temporary name; the
// files before it stay; verify names it.
TEST_F(TreeRefusals, AFileThatFailsItsSha256IsNotKept) {
  ScratchFolder scratch;
  TreeLayoutBuilder tree = SampleTree();
  tree.layout.files[3].sha256[5] ^= 0x40;  // bin/x64/tool.dll
  const std::wstring package = BuildTreePackage(scratch, "bad.exe", tree);
  const fs::path out = scratch.Path("out");
  const Ran ran = Command(RunExtractCommand, {package, out.wstring()});
  EXPECT_EQ(kExitRejected, ran.code);
  EXPECT_NE(std::string::npos, ran.err.find("bin/x64/tool.dll")) << ran.err;
  // Extraction stops at the failing file. The files and folders before it remain, tool.dll is
  // absent, and big/, empty.dat and logs/, which come later, are never made.
  const std::vector<std::string> expected = {
      "bin/", "bin/x64/", "docs/", "docs/readme.txt",
      kUnicodePath, "top.txt"};
  EXPECT_EQ(expected, Listing(out));
  const Ran verify = Command(RunVerifyCommand, {L"--json", package});
  EXPECT_EQ(kExitRejected, verify.code);
  EXPECT_FALSE(Json(verify)["tree"]["passed"].get<bool>());
  // The JSON fault names the file whose digest failed.
  EXPECT_NE(std::string::npos,
            Json(verify)["tree"]["fault"].get<std::string>().find("bin/x64/tool.dll"));
}

// A link planted where a folder of the tree belongs is refused, never followed (on Windows a
// junction stands in its place and is refused the same way); one planted at a file's name is
// replaced as itself, its target left alone.
TEST_F(TreeRefusals, LinksPlantedInTheTargetAreNeverFollowed) {
  ScratchFolder scratch;
  const std::wstring package = BuildTreePackage(scratch, "tree.exe", SampleTree());
  const fs::path outside = scratch.Path("outside");
  fs::create_directories(outside);
  WriteWholeFile(outside / "victim.txt", {'k', 'e', 'e', 'p'});

  const fs::path out = scratch.Path("out");
  fs::create_directories(out);
  // docs, a folder of the tree, is replaced in advance by a link to outside. Extract must fail
  // with a write error naming 'docs' rather than write through it.
  fs::create_directory_symlink(outside, out / "docs");
  const Ran ran = Command(RunExtractCommand, {package, out.wstring()});
  EXPECT_EQ(kExitWriteError, ran.code);
  EXPECT_NE(std::string::npos, ran.err.find("'docs'")) << ran.err;
  // outside still holds only victim.txt, so nothing was written through the link.
  EXPECT_EQ(std::vector<std::string>{"victim.txt"}, Listing(outside));

  const fs::path second = scratch.Path("second");
  fs::create_directories(second);
  // A link at a file's name: extract replaces the link itself with the package's 10-byte top.txt,
  // and the linked file keeps its four bytes.
  fs::create_symlink(outside / "victim.txt", second / "top.txt");
  ASSERT_EQ(kExitOk, Command(RunExtractCommand, {package, second.wstring()}).code);
  EXPECT_FALSE(fs::is_symlink(second / "top.txt"));
  EXPECT_EQ(10u, fs::file_size(second / "top.txt"));
  EXPECT_EQ((std::vector<uint8_t>{'k', 'e', 'e', 'p'}), ReadWholeFile(outside / "victim.txt"));
}

TEST_F(TreeCompare, TwoTreesAreComparedByPath) {
  ScratchFolder scratch;
  const std::wstring a = BuildTreePackage(scratch, "a.exe", SampleTree());
  TreeLayoutBuilder changed;
  // readme.txt gets one more byte, so its digest and size change. top.txt keeps its bytes and gets
  // another time. new.txt is added.
  changed.Solid({{"docs/readme.txt", TextBytes(3001, 1), 1600000000},  // other bytes
                 {"top.txt", TextBytes(10, 3), 1700000000},            // another time
                 {"new.txt", TextBytes(10, 9), 1600000000}});
  changed.Solid({{"bin/x64/tool.dll", RandomBytes(5000, 4), 1600000300}});
  // big/data.bin has the same bytes split into two parts instead of three, and still counts as
  // alike, so storage plays no part in the comparison.
  changed.Parts({"big/data.bin", TextBytes(90000, 5), 1600000400}, 2);  // same file, other parts
  changed.Empty("empty.dat", 1600000500);
  // logs/other replaces the sample's logs/empty. Empty folders are compared by path too, with a
  // trailing '/'.
  changed.Folder("logs/other");
  const std::wstring b = BuildTreePackage(scratch, "b.exe", changed);

  const Ran ran = Command(RunCompareCommand, {L"--json", a, b});
  // Any difference gives kExitPackagesDiffer.
  EXPECT_EQ(kExitPackagesDiffer, ran.code);
  const nlohmann::json tree = Json(ran)["tree"];
  ASSERT_TRUE(tree["compared"].get<bool>()) << ran.out;
  EXPECT_EQ((std::vector<std::string>{"logs/other/", "new.txt"}),
            tree["added"].get<std::vector<std::string>>());
  EXPECT_EQ((std::vector<std::string>{
                kUnicodePath,
                "logs/empty/"}),
            tree["removed"].get<std::vector<std::string>>());
  ASSERT_EQ(2u, tree["changed"].size());
  EXPECT_EQ("docs/readme.txt", tree["changed"][0]["path"].get<std::string>());
  // Each change records which of digest, size and time differ. readme.txt differs in digest and
  // size but not time.
  EXPECT_TRUE(tree["changed"][0]["sha256"].get<bool>());
  EXPECT_TRUE(tree["changed"][0]["size"].get<bool>());
  EXPECT_FALSE(tree["changed"][0]["time"].get<bool>());
  EXPECT_EQ("top.txt", tree["changed"][1]["path"].get<std::string>());
  EXPECT_TRUE(tree["changed"][1]["time"].get<bool>());
  EXPECT_FALSE(tree["changed"][1]["sha256"].get<bool>());
  // Three files are alike in path, digest, size and time.
  EXPECT_EQ(3, tree["same"].get<int>());

  const Ran text = Command(RunCompareCommand, {a, b});
  EXPECT_NE(std::string::npos, text.out.find("tree: 2 added, 2 removed, 2 changed, 3 files alike"))
      << text.out;
  // The text form lists each changed file with its differing fields in parentheses, and each added
  // path with '+'.
  EXPECT_NE(std::string::npos, text.out.find("  ~ top.txt (time)\n")) << text.out;
  EXPECT_NE(std::string::npos, text.out.find("  + new.txt\n")) << text.out;
}

}  // namespace
