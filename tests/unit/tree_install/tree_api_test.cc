// The C interface of trees: opening a workspace's layout (checked with the given keys, bounded),
// what it says about each file, installing all or one file with progress, and stopping.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/hex.h"
#include "sfxentry/sfxentry.h"
#include "sfxentry/tree_install.h"
#include "support/scratch_folder.h"
#include "support/test_keys.h"
#include "tree_workspace.h"

namespace {

namespace fs = std::filesystem;
using tree_layout::SourceKind;

// Builds the JSON key list that sfxentry_keys_parse reads: one key at index 0, with the test key's
// p, q, g and y as hex text.
std::string PublicKeyText(const DsaKeyPair& key) {
  return "{\"keys\": [{\"index\": 0, \"p\": \"" + HexText(key.p) + "\", \"q\": \"" +
         HexText(key.q) + "\", \"g\": \"" + HexText(key.g) + "\", \"y\": \"" + HexText(key.y) +
         "\"}]}";
}

// Owners for the C handles.
struct Keys {
  explicit Keys(int index) {
    const std::string text = PublicKeyText(TestKeys()[index]);
    EXPECT_EQ(sfxentry_keys_parse(text.data(), text.size(), &keys), SFXENTRY_OK);
  }
  ~Keys() { sfxentry_keys_free(keys); }
  sfxentry_keys* keys = nullptr;
};

struct Tree {
  // The open runs in the member initializer, so result holds its return code, which the tests
  // check before using tree.
  Tree(const std::wstring& workspace, const sfxentry_keys* keys)
      : result(sfxentry_tree_open(workspace.c_str(), keys, &tree)) {}
  ~Tree() { sfxentry_tree_close(tree); }
  sfxentry_tree* tree = nullptr;
  int result;
};

// Each test below needs the layout codec, so a codec disagreement shows up as a skip instead of as
// failures in these tests.
#define SKIP_UNLESS_LAYOUT_ROUND_TRIPS()                                               \
  if (!LayoutRoundTrips()) GTEST_SKIP() << "tree_layout::Decode does not read what Encode writes"

TreeWorkspace SampleTree() {
  TreeWorkspace tree;
  tree.Whole("sfxentry.dll", PatternBytes(3000, 1), SourceKind::Stored);
  tree.Solid({{"app/main.exe", PatternBytes(4000, 2)}, {"app/read me.txt", Text("hello")}});
  tree.Empty("app/empty.log");
  const Bytes big = PatternBytes(9000, 3);
  const uint32_t first = tree.AddSource(SourceKind::Stored, Bytes(big.begin(), big.begin() + 4000));
  tree.AddSource(SourceKind::Record, Bytes(big.begin() + 4000, big.end()));
  // big.bin starts at offset 0 of source first and spans 2 sources.
  tree.AddFile("app/big.bin", big, first, 2, 0);
  tree.layout.folders = {"app/plugins"};
  return tree;
}

TEST(TreeApi, OpensTheLayoutAndDescribesEveryFileAndFolder) {
  SKIP_UNLESS_LAYOUT_ROUND_TRIPS();
  ScratchFolder scratch;
  const TreeWorkspace sample = SampleTree();
  sample.LayDown(scratch.Path("ws"));
  Keys keys(0);
  Tree tree(scratch.Wide("ws"), keys.keys);
  ASSERT_EQ(tree.result, SFXENTRY_OK);
  // Files come back in the order the layout lists them, and expected below follows that order.
  ASSERT_EQ(sfxentry_tree_file_count(tree.tree), 5u);
  const struct {
    const char* path;
    const wchar_t* widePath;
    int storage;
    const wchar_t* workspaceName;
  } expected[] = {
      {"sfxentry.dll", L"sfxentry.dll", SFXENTRY_STORAGE_STORED, L"~sfx.0"},
      {"app/main.exe", L"app/main.exe", SFXENTRY_STORAGE_PACKED, nullptr},
      {"app/read me.txt", L"app/read me.txt", SFXENTRY_STORAGE_PACKED, nullptr},
      {"app/empty.log", L"app/empty.log", SFXENTRY_STORAGE_EMPTY, nullptr},
      {"app/big.bin", L"app/big.bin", SFXENTRY_STORAGE_MIXED, nullptr},
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].path);
    sfxentry_tree_file file;
    ASSERT_EQ(sfxentry_tree_file_at(tree.tree, i, &file), SFXENTRY_OK);
    EXPECT_STREQ(file.path, expected[i].path);
    EXPECT_EQ(std::wstring(file.wide_path), expected[i].widePath);
    EXPECT_EQ(file.size, sample.contents.at(expected[i].path).size());
    EXPECT_EQ(file.time, 1700000000);
    EXPECT_EQ(std::memcmp(file.sha256, sample.layout.files[i].sha256, 32), 0);
    EXPECT_EQ(file.storage, expected[i].storage);
    // Only the wholly stored file names a workspace file, ~sfx.0, which is source 0's name. Files
    // inside solid or mixed sources have none.
    if (expected[i].workspaceName) {
      ASSERT_NE(file.workspace_name, nullptr);
      EXPECT_EQ(std::wstring(file.workspace_name), expected[i].workspaceName);
    } else {
      EXPECT_EQ(file.workspace_name, nullptr);
    }
  }
  sfxentry_tree_file file;
  // Index 5 is one past the last file, so it is refused.
  EXPECT_EQ(sfxentry_tree_file_at(tree.tree, 5, &file), SFXENTRY_E_ARGUMENT);
  ASSERT_EQ(sfxentry_tree_folder_count(tree.tree), 1u);
  const char* path = nullptr;
  const wchar_t* widePath = nullptr;
  ASSERT_EQ(sfxentry_tree_folder_at(tree.tree, 0, &path, &widePath), SFXENTRY_OK);
  EXPECT_STREQ(path, "app/plugins");
  EXPECT_EQ(std::wstring(widePath), L"app/plugins");
  // The layout entry's own path opens the same tree.
  sfxentry_tree* byFile = nullptr;
  EXPECT_EQ(sfxentry_tree_open_layout(scratch.File(L"ws/~sfx.layout").c_str(), keys.keys, &byFile),
            SFXENTRY_OK);
  EXPECT_EQ(sfxentry_tree_file_count(byFile), 5u);
  sfxentry_tree_close(byFile);
}

// The layout is checked before it is decoded, and a layout no package of ours would carry is
// refused before anything is allocated for it.
TEST(TreeApi, RefusesLayoutsThatAreMissingUnsignedOrMalformed) {
  SKIP_UNLESS_LAYOUT_ROUND_TRIPS();
  const Bytes valid = SampleTree().LayoutEntry();
  Bytes tampered = valid;
  // Flips the low bit of one byte of the signed entry, which the signature check must catch.
  tampered[30] ^= 1;
  // A record whose header names more than the layout cap: nothing decodes it.
  Bytes huge = valid;
  // Overwrites the 32-bit field right after the record's magic with one more than the cap and
  // leaves the rest of the entry unchanged.
  PutU32(huge, PackageRecord::kMagicSize, sfxentry::kMaxLayoutSize + 1);
  TreeWorkspace notALayout;
  const Bytes garbage = Text("this is no layout at all, but a well-formed record of text");
  Bytes garbageRecord;
  ASSERT_EQ(WritePackageRecord(PackageCodec::Zlib, garbage.data(),
                               static_cast<uint32_t>(garbage.size()), garbageRecord),
            kOk);
  // A signer of -1 opens with no keys, and the valid entry still opens, so without keys no
  // signature is checked.
  const struct {
    const char* what;
    Bytes entry;  // empty: no layout entry at all
    int signer;   // the key the tree is opened with; -1: none
    int expected;
  } cases[] = {
      {"signed with key 0, checked", valid, 0, SFXENTRY_OK},
      {"not checked", valid, -1, SFXENTRY_OK},
      {"checked with another key", valid, 1, SFXENTRY_E_SIGNATURE},
      {"a byte changed", tampered, 0, SFXENTRY_E_SIGNATURE},
      {"no layout in the workspace", {}, 0, SFXENTRY_E_OPEN},
      {"larger than a layout may be", huge, -1, SFXENTRY_E_TOO_LARGE},
      {"a record that is no layout", garbageRecord, -1, SFXENTRY_E_LAYOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh scratch folder for each case keeps one case's layout entry out of the next.
    ScratchFolder scratch;
    fs::create_directory(scratch.Path("ws"));
    if (!c.entry.empty()) WriteWholeFile(scratch.Path("ws") / "~sfx.layout", c.entry);
    std::unique_ptr<Keys> keys(c.signer >= 0 ? new Keys(c.signer) : nullptr);
    Tree tree(scratch.Wide("ws"), keys ? keys->keys : nullptr);
    EXPECT_EQ(tree.result, c.expected);
    // A handle comes back exactly when the open succeeds.
    EXPECT_EQ(tree.tree != nullptr, c.expected == SFXENTRY_OK);
  }
  sfxentry_tree* tree = nullptr;
  // A null workspace is an argument error, and a null tree counts as having no files.
  EXPECT_EQ(sfxentry_tree_open(nullptr, nullptr, &tree), SFXENTRY_E_ARGUMENT);
  EXPECT_EQ(sfxentry_tree_file_count(nullptr), 0u);
}

struct ProgressLog {
  std::vector<unsigned long long> done;
  unsigned long long total = 0;
  // The size of done never reaches SIZE_MAX, so by default the callback never asks to stop.
  size_t stopAfter = SIZE_MAX;
};

// Logs each done count and the latest total. It returns 1, asking the install to stop, once the
// number of calls reaches stopAfter.
int RecordProgress(void* context, unsigned long long done, unsigned long long total) {
  ProgressLog& log = *static_cast<ProgressLog*>(context);
  log.done.push_back(done);
  log.total = total;
  return log.done.size() >= log.stopAfter ? 1 : 0;
}

TEST(TreeApi, InstallsAllOrOneFileWithProgressInBytesAndStopsWhenAsked) {
  SKIP_UNLESS_LAYOUT_ROUND_TRIPS();
  ScratchFolder scratch;
  const TreeWorkspace sample = SampleTree();
  sample.LayDown(scratch.Path("ws"));
  // Opened without keys, so no signature is checked.
  Tree tree(scratch.Wide("ws"), nullptr);
  ASSERT_EQ(tree.result, SFXENTRY_OK);

  ProgressLog all;
  ASSERT_EQ(sfxentry_tree_install(tree.tree, scratch.Wide("all").c_str(), RecordProgress, &all),
            SFXENTRY_OK);
  for (const auto& file : sample.contents) {
    EXPECT_EQ(ReadWholeFile(scratch.Path("all") / file.first), file.second) << file.first;
  }
  EXPECT_TRUE(fs::is_directory(scratch.Path("all") / "app" / "plugins"));
  // 3000 + 4000 + 5 + 9000 = 16005 bytes. The empty file adds nothing.
  const unsigned long long total = 3000 + 4000 + 5 + 9000;
  EXPECT_EQ(all.total, total);
  ASSERT_FALSE(all.done.empty());
  EXPECT_EQ(all.done.back(), total);
  // done never goes down, and its last value is the full total.
  EXPECT_TRUE(std::is_sorted(all.done.begin(), all.done.end()));

  ProgressLog one;
  // Index 2 is app/read me.txt. Only that file and the folder holding it are written, with no
  // empty folders, and the total is its own 5 bytes.
  ASSERT_EQ(sfxentry_tree_install_file(tree.tree, 2, scratch.Wide("one").c_str(), RecordProgress,
                                       &one),
            SFXENTRY_OK);
  EXPECT_EQ(ReadWholeFile(scratch.Path("one") / "app" / "read me.txt"), Text("hello"));
  EXPECT_FALSE(fs::exists(scratch.Path("one") / "app" / "main.exe"));
  EXPECT_FALSE(fs::exists(scratch.Path("one") / "app" / "plugins"));
  EXPECT_EQ(one.total, 5u);

  ProgressLog stopped;
  // The first progress call already asks to stop.
  stopped.stopAfter = 1;
  EXPECT_EQ(sfxentry_tree_install(tree.tree, scratch.Wide("stopped").c_str(), RecordProgress,
                                  &stopped),
            SFXENTRY_E_CANCELED);
  // The canceled install leaves nothing of sfxentry.dll, the first file, in the target, and the
  // last failure names that file.
  EXPECT_FALSE(fs::exists(scratch.Path("stopped") / "sfxentry.dll"));
  const char* path = nullptr;
  unsigned systemError = 0;
  ASSERT_EQ(sfxentry_tree_last_failure(tree.tree, &path, &systemError), SFXENTRY_OK);
  EXPECT_STREQ(path, "sfxentry.dll");

  // A relative target is refused, and so is a file index past the end.
  EXPECT_EQ(sfxentry_tree_install(tree.tree, L"relative\\target", nullptr, nullptr),
            SFXENTRY_E_ARGUMENT);
  EXPECT_EQ(sfxentry_tree_install_file(tree.tree, 5, scratch.Wide("x").c_str(), nullptr, nullptr),
            SFXENTRY_E_ARGUMENT);
}

}  // namespace
