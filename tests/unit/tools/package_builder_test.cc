#include <gtest/gtest.h>

#include "archive/sfx_archive.h"
#include "auth/auth.h"
#include "io/package_record.h"
#include "tool_fixtures.h"
#include "tools/package/package_error.h"

namespace {

struct Built {
  bool ok = false;
  BuildLayout layout;
  PackageError error;
};

class PackageBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request_.stubPath = scratch_.Write("stub.exe", MinimalPeImage()).wstring();
    AddEntry("setup.exe", MinimalPeImage());
    AddEntry("readme.txt", TextBytes(40000, 1));
    AddEntry("data.bin", RandomBytes(30000, 2));
    AddEntry("empty.dat", {});
    request_.packageName = "Product \xc9";
    request_.commandTemplate = "/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%";
  }

  void AddEntry(const std::string& name, const std::vector<uint8_t>& bytes) {
    request_.entries.push_back({scratch_.Write(name, bytes).wstring(), name});
  }

  Built Build(PackageSigner& signer, MemorySink& sink) {
    Built built;
    built.ok = BuildPackage(request_, signer, sink, built.layout, built.error);
    return built;
  }

  ScratchFolder scratch_;
  BuildRequest request_;
};

// With no room ahead, entries wait for those before them to be written (except where the
// largest input leaves room); the bytes stay the same and nothing waits forever.
TEST_F(PackageBuilderTest, OutputIsTheSameWhateverTheThreadCountAndTheRoomAhead) {
  AddEntry("large.bin", RandomBytes(90000, 4));
  AddEntry("after.txt", TextBytes(20000, 5));
  FakeSigner signer;
  std::vector<uint8_t> first;
  for (uint64_t ahead : {request_.aheadPerThread, uint64_t{0}}) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      request_.threads = threads;
      request_.aheadPerThread = ahead;
      MemorySink sink;
      ASSERT_TRUE(Build(signer, sink).ok);
      if (first.empty()) {
        first = sink.data;
      } else {
        EXPECT_EQ(sink.data, first) << threads << " threads, " << ahead << " bytes ahead";
      }
    }
  }
}

TEST_F(PackageBuilderTest, ReaderOpensVerifiesAndExtractsWhatWasBuilt) {
  KeyFileSigner signer = TestKeySigner();
  request_.threads = 2;
  MemorySink sink;
  const Built built = Build(signer, sink);
  ASSERT_TRUE(built.ok) << built.error.detail.size();
  const auto path = scratch_.Write("package.exe", sink.data);
  EXPECT_EQ(built.layout.size, sink.data.size());

  SfxArchive archive;
  ASSERT_EQ(archive.Open(path.wstring().c_str()), 0);
  EXPECT_EQ(archive.packageName, L"Product \u00c9");
  EXPECT_EQ(archive.commandTemplate, L"/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%");
  ASSERT_EQ(archive.entries.size(), 4u);
  // Entries follow the image block contiguously up to the directory.
  uint32_t expectedOffset = built.layout.stubSize + kBinarySignatureBlockSize;
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    const SfxEntry& entry = archive.entries[i];
    EXPECT_EQ(entry.offset, expectedOffset) << i;
    EXPECT_EQ(entry.name, std::wstring(request_.entries[i].name.begin(),
                                       request_.entries[i].name.end()));
    expectedOffset += entry.length;
  }
  EXPECT_EQ(expectedOffset, built.layout.directoryOffset);
  EXPECT_EQ(archive.mainOffset, archive.entries[0].offset);
  EXPECT_EQ(archive.mainLength, archive.entries[0].length);

  const std::wstring unpacked = scratch_.Wide("setup.ovr");
  CFolder folder;
  ASSERT_TRUE(folder.Hold(scratch_.Wide().c_str()));
  ASSERT_EQ(archive.ExtractMain(folder, L"setup.ovr"), 0);
  EXPECT_EQ(ReadFileBytes(unpacked), MinimalPeImage());

  // Each entry is one LZMA record followed by a block that key 0 verifies.
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    const SfxEntry& entry = archive.entries[i];
    const uint8_t* bytes = sink.data.data() + entry.offset;
    const uint32_t recordLength = entry.length - kBinarySignatureBlockSize;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 16), PackageRecord::kMagicLzma);
    uint8_t digest[kMd5Size];
    Md5(bytes, recordLength, digest);
    EXPECT_EQ(VerifyDsaSignature(digest, kMd5Size, bytes + recordLength, 0), kOk) << i;
    CMFile record;
    record.Open(bytes, entry.length);
    std::unique_ptr<uint8_t[]> decoded;
    uint32_t decodedLength = 0;
    ASSERT_EQ(ReadPackageRecord(record, decoded, decodedLength), kOk);
    EXPECT_EQ(std::vector<uint8_t>(decoded.get(), decoded.get() + decodedLength),
              ReadFileBytes(request_.entries[i].path));
  }
  int key = -1;
  EXPECT_EQ(VerifyFileAuth(AuthClass::SignatureClass, path.wstring().c_str(), &key), kOk);
  EXPECT_EQ(key, 1);
}

TEST_F(PackageBuilderTest, EveryClosingKindEndsWhereTheReaderLooksForIt) {
  KeyFileSigner signer = TestKeySigner();
  struct Case {
    AuthBlockKind kind;
    int keyIndex;
    int32_t openResult;
    int expectedKey;
  };
  const Case cases[] = {
      {AuthBlockKind::BinarySignature, 0, 0, 0},
      {AuthBlockKind::BinarySignature, 2, 0, 2},
      {AuthBlockKind::TextDigest, 1, kErrInvalidFile, -1},  // verifies, yet authenticates nothing
      {AuthBlockKind::TextSignature, 3, kErrInvalidFile, 3},     // verifies, yet the reader refuses it
  };
  for (const auto& c : cases) {
    request_.closing = c.kind;
    request_.closingKeyIndex = c.keyIndex;
    MemorySink sink;
    ASSERT_TRUE(Build(signer, sink).ok);
    const auto path = scratch_.Write("closing.exe", sink.data);
    const AuthClass authClass =
        c.kind == AuthBlockKind::TextDigest ? AuthClass::DigestClass : AuthClass::SignatureClass;
    int key = -1;
    EXPECT_EQ(VerifyFileAuth(authClass, path.wstring().c_str(), &key), kOk) << AuthBlockKindName(c.kind);
    EXPECT_EQ(key, c.expectedKey) << AuthBlockKindName(c.kind);
    SfxArchive archive;
    EXPECT_EQ(archive.Open(path.wstring().c_str()), c.openResult) << AuthBlockKindName(c.kind);
  }
}

TEST_F(PackageBuilderTest, EntryTimesComeFromTheFilesUnlessFixedOrClamped) {
  // The four entries' files, modified at these times.
  const int64_t modified[] = {1000, 2000000000, 1500000000, 0};
  for (size_t i = 0; i < request_.entries.size(); ++i) {
    SetModificationTime(request_.entries[i].path, modified[i]);
  }
  struct Case {
    const char* name;
    std::optional<uint32_t> fixedTime;
    std::optional<uint32_t> latestTime;
    std::vector<uint32_t> times;
  };
  const Case cases[] = {
      {"the files' times", {}, {}, {1000, 2000000000, 1500000000, 0}},
      {"clamped to the latest time", {}, 1500000000, {1000, 1500000000, 1500000000, 0}},
      {"latest time 0", {}, 0, {0, 0, 0, 0}},
      {"fixed", 1700000000, {}, {1700000000, 1700000000, 1700000000, 1700000000}},
      {"fixed wins over latest", 1700000000, 5, {1700000000, 1700000000, 1700000000, 1700000000}},
  };
  FakeSigner signer;
  for (const Case& c : cases) {
    request_.fixedTime = c.fixedTime;
    request_.latestTime = c.latestTime;
    MemorySink sink;
    const Built built = Build(signer, sink);
    ASSERT_TRUE(built.ok) << c.name;
    std::vector<uint32_t> times;
    for (const auto& entry : built.layout.directory.entries) times.push_back(entry.time);
    EXPECT_EQ(times, c.times) << c.name;
  }
}

TEST_F(PackageBuilderTest, RefusesWhatThePackageCannotHold) {
  FakeSigner signer;
  MemorySink full;
  const Built built = Build(signer, full);
  ASSERT_TRUE(built.ok);

  request_.maxPackageSize = built.layout.size;  // exactly fits
  MemorySink exact;
  EXPECT_TRUE(Build(signer, exact).ok);

  request_.maxPackageSize = built.layout.size - 1;
  MemorySink over;
  const Built refused = Build(signer, over);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.kind, PackageErrorKind::BadInput);
  EXPECT_NE(refused.error.detail.find(L"32-bit offsets"), std::wstring::npos);
}

TEST_F(PackageBuilderTest, RefusesStubsThatAreNotPlainExecutablesAndMissingInputs) {
  FakeSigner signer;
  std::vector<uint8_t> signedStub = MinimalPeImage();
  signedStub[0xE8] = 0x00, signedStub[0xE9] = 0x04;  // certificate table at 0x400
  signedStub[0xEC] = 0x10;                          // of 16 bytes
  signedStub.resize(0x410);
  struct Case {
    std::vector<uint8_t> stub;
    bool missingEntry;
    PackageErrorKind kind;
  };
  const Case cases[] = {
      {TextBytes(2000, 3), false, PackageErrorKind::BadInput},
      {signedStub, false, PackageErrorKind::BadInput},
      {MinimalPeImage(), true, PackageErrorKind::ReadFailed},
  };
  for (const auto& c : cases) {
    BuildRequest request = request_;
    request.stubPath = scratch_.Write("case.exe", c.stub).wstring();
    if (c.missingEntry) request.entries.push_back({scratch_.Wide("missing.txt"), "missing.txt"});
    MemorySink sink;
    BuildLayout layout;
    PackageError error;
    EXPECT_FALSE(BuildPackage(request, signer, sink, layout, error));
    EXPECT_EQ(error.kind, c.kind);
  }
}

}  // namespace
