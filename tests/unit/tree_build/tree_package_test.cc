#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "archive/sfx_archive.h"
#include "archive/tree_layout.h"
#include "auth/sha256_digest.h"
#include "auth/auth.h"
#include "io/gen_file.h"
#include "io/package_record.h"
#include "tool_fixtures.h"
#include "tools/package/payload_plan.h"
#include "tools/package/tool_platform.h"

namespace {

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What a package's tree holds, read back with the package reader alone: the layout entry
// decoded and compared with the layout the build reports, every source's bytes (a record
// decoded, a stored region as it is), and each file's bytes cut from them.
struct ReadBack {
  tree_layout::Layout layout;
  std::map<std::string, SfxEntry> entries;  // by 8-bit name
  std::vector<std::vector<uint8_t>> sources;
  std::map<std::string, std::vector<uint8_t>> files;  // by path
};

void ReadPackage(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                 const BuildLayout& built, ReadBack& back) {
  SfxArchive archive;
  ASSERT_EQ(archive.Open(path.wstring().c_str()), kOk);
  for (const SfxEntry& entry : archive.entries) {
    back.entries[std::string(entry.name.begin(), entry.name.end())] = entry;
  }
  ASSERT_EQ(archive.entries.back().name, L"~sfx.layout") << "the layout is the last entry";
  const auto decode = [&](const SfxEntry& entry, std::vector<uint8_t>& out) {
    CMFile region;
    region.Open(bytes.data() + entry.offset, entry.length);
    std::unique_ptr<uint8_t[]> decoded;
    uint32_t length = 0;
    ASSERT_EQ(ReadPackageRecord(region, decoded, length), kOk);
    out.assign(decoded.get(), decoded.get() + length);
  };
  std::vector<uint8_t> encoded;
  decode(archive.entries.back(), encoded);
  ASSERT_TRUE(built.tree.has_value());
  EXPECT_EQ(encoded, tree_layout::Encode(*built.tree));
  back.layout = *built.tree;
  for (const auto& source : back.layout.sources) {
    ASSERT_EQ(back.entries.count(source.entryName), 1u) << source.entryName;
    const SfxEntry& entry = back.entries[source.entryName];
    std::vector<uint8_t> out;
    if (source.kind == tree_layout::SourceKind::Stored) {
      EXPECT_EQ(entry.length, source.size) << "a stored entry is its bytes alone";
      out.assign(bytes.begin() + entry.offset, bytes.begin() + entry.offset + entry.length);
    } else {
      decode(entry, out);
    }
    EXPECT_EQ(out.size(), source.size) << source.entryName;
    back.sources.push_back(std::move(out));
  }
  for (const auto& file : back.layout.files) {
    std::vector<uint8_t> content;
    uint64_t offset = file.offset;
    for (uint32_t i = 0; i < file.sourceCount && content.size() < file.size; ++i) {
      const auto& source = back.sources[file.firstSource + i];
      const uint64_t take = std::min<uint64_t>(source.size() - offset, file.size - content.size());
      content.insert(content.end(), source.begin() + offset, source.begin() + offset + take);
      offset = 0;
    }
    uint8_t digest[kSha256Size];
    Sha256(content.data(), content.size(), digest);
    EXPECT_EQ(std::vector<uint8_t>(digest, digest + kSha256Size),
              std::vector<uint8_t>(file.sha256, file.sha256 + kSha256Size))
        << file.path;
    back.files[file.path] = std::move(content);
  }
}

class TreePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request_.stubPath = scratch_.Write("stub.exe", MinimalPeImage()).wstring();
    request_.entries.push_back({scratch_.Write("setup.exe", MinimalPeImage()).wstring(), "setup.exe"});
    request_.packageName = "Tree";
    request_.commandTemplate = "/sfxstorage \"%TMPPATH%\" -- %CMDLINE%";
    options_.setupEntryName = "setup.exe";
    options_.solidBlockSize = 48 << 10;
    options_.solidFileLimit = 16 << 10;
    options_.partSize = 64 << 10;
  }

  void AddFile(const std::string& path, const std::vector<uint8_t>& bytes, bool topLevel) {
    std::string flat = path;
    for (char& c : flat) c = c == '/' ? '_' : c;
    const std::wstring source = scratch_.Write("in_" + flat, bytes).wstring();
    PathFacts facts;
    ASSERT_TRUE(ExaminePath(source, facts));
    inputs_.files.push_back({source, path, bytes.size(), facts.modifiedSeconds, topLevel});
    contents_[path] = bytes;
  }

  // A tree with every form: solid text, a whole file, a text file in parts, random bytes in
  // parts (stored: packing cannot shrink them), a packed format, an empty file and folder.
  void AddMixedTree() {
    AddFile("readme.txt", TextBytes(3000, 1), true);
    AddFile("app/a.cfg", TextBytes(9000, 2), false);
    AddFile("app/b.cfg", TextBytes(20000 - 7, 3), false);
    AddFile("app/whole.txt", TextBytes(40000, 4), false);
    AddFile("app/big.log", TextBytes(150000, 5), false);
    AddFile("noise.bin", RandomBytes(140000, 6), true);
    AddFile("media/pic.png", RandomBytes(5000, 7), false);
    AddFile("empty.txt", {}, true);
    inputs_.emptyFolders = {"logs"};
  }

  bool Build(PackageSigner& signer, MemorySink& sink, PackageError& error) {
    PayloadPlan plan;
    if (!PlanPayload(inputs_, options_, plan, error)) return false;
    BuildRequest request = request_;
    for (auto& entry : plan.entries) request.entries.push_back(entry);
    request.treeFiles = inputs_.files;
    request.layout = plan.layout;
    request.firstSourceEntry = 1;
    return BuildPackage(request, signer, sink, layout_, error);
  }

  ScratchFolder scratch_;
  BuildRequest request_;
  PlanOptions options_;
  TreeInputs inputs_;
  std::map<std::string, std::vector<uint8_t>> contents_;
  BuildLayout layout_;
};

TEST_F(TreePackageTest, EveryFileReadsBackThroughTheLayoutWithItsDigest) {
  AddMixedTree();
  request_.threads = 3;
  KeyFileSigner signer = TestKeySigner();
  MemorySink sink;
  PackageError error;
  ASSERT_TRUE(Build(signer, sink, error)) << std::string(error.detail.begin(), error.detail.end());
  const auto path = scratch_.Write("package.exe", sink.data);
  ReadBack back;
  ReadPackage(path, sink.data, layout_, back);
  if (HasFatalFailure()) return;
  EXPECT_EQ(back.files, contents_);
  EXPECT_EQ(back.layout.folders, std::vector<std::string>{"logs"});

  // How each file came to lie: kinds as the packing decided them.
  std::map<std::string, std::vector<tree_layout::SourceKind>> kinds;
  for (const auto& file : back.layout.files) {
    for (uint32_t i = 0; i < file.sourceCount; ++i) {
      kinds[file.path].push_back(back.layout.sources[file.firstSource + i].kind);
    }
  }
  using K = tree_layout::SourceKind;
  EXPECT_EQ(kinds["noise.bin"], (std::vector<K>{K::Stored, K::Stored, K::Stored}));
  EXPECT_EQ(kinds["app/big.log"], (std::vector<K>{K::Record, K::Record, K::Record}));
  EXPECT_EQ(kinds["media/pic.png"], std::vector<K>{K::Stored});
  EXPECT_EQ(kinds["readme.txt"], std::vector<K>{K::Record});
  EXPECT_TRUE(kinds["empty.txt"].empty());
}

TEST_F(TreePackageTest, CustomSetupFindsTopLevelFilesUnderTheirNames) {
  AddFile("data.txt", TextBytes(5000, 1), true);
  AddFile("helper.dll", MinimalPeImage(), true);
  AddFile("lib/nested.txt", TextBytes(5000, 2), false);
  options_.customSetup = true;
  KeyFileSigner signer = TestKeySigner();
  MemorySink sink;
  PackageError error;
  ASSERT_TRUE(Build(signer, sink, error));
  ReadBack back;
  ReadPackage(scratch_.Write("package.exe", sink.data), sink.data, layout_, back);
  if (HasFatalFailure()) return;
  EXPECT_EQ(back.files, contents_);
  // The DLL lies plain in the workspace; the other file is a record the setup program decodes.
  const SfxEntry& dll = back.entries.at("helper.dll");
  EXPECT_EQ(std::vector<uint8_t>(sink.data.begin() + dll.offset,
                                 sink.data.begin() + dll.offset + dll.length),
            MinimalPeImage());
  const SfxEntry& data = back.entries.at("data.txt");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.data.data() + data.offset), 16),
            PackageRecord::kMagicLzma);
}

// The 2 % rule: bytes that packing shrinks by less are stored, by more are packed.
TEST_F(TreePackageTest, EntriesThatPackingWouldNotShrinkByTwoPercentAreStored) {
  std::vector<uint8_t> mostlyRandom = RandomBytes(30000, 9);
  // A run of zeros that saves about 5 %: packed.
  std::vector<uint8_t> someZeros = Concat(RandomBytes(28500, 10), std::vector<uint8_t>(1500, 0));
  AddFile("random.bin", mostlyRandom, true);
  AddFile("zeros.bin", someZeros, true);
  options_.solidBlockSize = 0;
  FakeSigner signer;
  MemorySink sink;
  PackageError error;
  ASSERT_TRUE(Build(signer, sink, error));
  ASSERT_TRUE(layout_.tree.has_value());
  EXPECT_EQ(layout_.tree->sources[0].kind, tree_layout::SourceKind::Stored);
  EXPECT_EQ(layout_.tree->sources[1].kind, tree_layout::SourceKind::Record);
  const DirectoryEntry& stored = layout_.directory.entries[1];
  EXPECT_EQ(stored.length, mostlyRandom.size());
  EXPECT_EQ(std::vector<uint8_t>(sink.data.begin() + stored.offset,
                                 sink.data.begin() + stored.offset + stored.length),
            mostlyRandom);
  const DirectoryEntry& packed = layout_.directory.entries[2];
  EXPECT_LE((packed.length - kBinarySignatureBlockSize) * 100, someZeros.size() * 98);
}

TEST_F(TreePackageTest, OutputIsTheSameWhateverTheThreadCount) {
  AddMixedTree();
  FakeSigner signer;
  std::vector<uint8_t> first;
  for (unsigned threads : {1u, 2u, 4u}) {
    for (uint64_t ahead : {request_.aheadPerThread, uint64_t{0}}) {
      request_.threads = threads;
      request_.aheadPerThread = ahead;
      MemorySink sink;
      PackageError error;
      ASSERT_TRUE(Build(signer, sink, error));
      if (first.empty()) {
        first = sink.data;
      } else {
        EXPECT_EQ(sink.data, first) << threads << " threads, " << ahead << " ahead";
      }
    }
  }
}

// A file that is not what the tree listed when it is read fails the build: the layout would
// otherwise disagree with the entries (or hold a torn file).
TEST_F(TreePackageTest, AFileChangedSinceItWasListedFailsTheBuild) {
  struct Change {
    const char* name;
    std::vector<uint8_t> bytes;
    bool touch;
  };
  const Change changes[] = {
      {"grown", TextBytes(3001, 1), false},
      {"shrunk", TextBytes(100, 1), false},
      {"rewritten, same size, later time", TextBytes(3000, 2), true},
  };
  for (const char* path : {"readme.txt", "noise.bin", "app/big.log"}) {
    for (const Change& change : changes) {
      inputs_ = TreeInputs();
      AddMixedTree();
      for (const auto& file : inputs_.files) {
        if (file.path != path) continue;
        WriteWholeFile(file.source, change.bytes);
        if (change.touch) SetModificationTime(file.source, file.modifiedSeconds + 10);
      }
      FakeSigner signer;
      MemorySink sink;
      PackageError error;
      EXPECT_FALSE(Build(signer, sink, error)) << path << ": " << change.name;
      EXPECT_EQ(error.kind, PackageErrorKind::ReadFailed) << path << ": " << change.name;
      EXPECT_NE(error.detail.find(L"changed while the package was built"), std::wstring::npos)
          << path << ": " << change.name;
    }
  }
}

}  // namespace
