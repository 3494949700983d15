// Opening a package from disk: authentication before anything else (a binary signature only),
// the trailer and the directory record.
#include <functional>

#include <gtest/gtest.h>

#include "archive/open_faults_for_testing.h"
#include "archive/sfx_archive.h"
#include "auth/auth.h"
#include "support/scratch_folder.h"
#include "test_package.h"

namespace {

constexpr uint32_t kClosingBlockSize = 48;

struct OpenCase {
  const char* name;
  std::function<Bytes()> build;
  ResultCode expected;
  bool fileOpened;  // authentication passed, so the archive opened its file
};

std::function<Bytes()> Package(std::function<void(TestPackage&)> change) {
  return [change] {
    TestPackage package;
    change(package);
    return package.Build();
  };
}

std::function<Bytes()> Tampered(std::function<void(Bytes&)> tamper) {
  return [tamper] {
    Bytes bytes = TestPackage().Build();
    tamper(bytes);
    return bytes;
  };
}

// The record of `data` with its header claiming `claimed` unpacked bytes.
Bytes RecordClaiming(PackageCodec codec, const Bytes& data, uint32_t claimed) {
  Bytes record;
  EXPECT_EQ(kOk, WritePackageRecord(codec, data.data(), static_cast<uint32_t>(data.size()), record));
  PutU32(record, 16, claimed);
  return record;
}

// The directory region of `record`: the record and its signature block.
Bytes SignedRegion(const Bytes& record) { return Concat({record, BinaryBlockOver(record, 0)}); }

// A package (signed with `key`) whose directory lists `count` entries, all naming the stored
// bytes of the default package's first entry.
Bytes PackageListing(size_t count, int key) {
  TestPackage p;
  p.Build();
  Bytes list;
  const auto length = static_cast<uint32_t>(p.stored[0].size());
  for (size_t i = 0; i < count; ++i) {
    Append(list, FileChunk("f" + std::to_string(i) + ".dat", p.offsets[0], length, 0));
  }
  p.directory = Concat({ChunkBytes("MODE", Text("extract")),
                        ChunkBytes("CMDP", U32Bytes({p.offsets[0], length})),
                        ChunkBytes("LIST", list)});
  p.closingKey = key;
  return p.Build();
}

// The offset of the trailer in a default package with a binary closing block.
uint32_t TrailerStart(TestPackage package) {
  constexpr size_t kTrailerSize = 20;  // D and the magic
  return static_cast<uint32_t>(package.Build().size() - kClosingBlockSize - kTrailerSize);
}

const OpenCase kCases[] = {
    {"binary signature with key 1", Package([](TestPackage&) {}), 0, true},
    {"binary signature with key 0", Package([](TestPackage& p) { p.closingKey = 0; }), 0, true},
    {"binary signature with key 2", Package([](TestPackage& p) { p.closingKey = 2; }), 0, true},
    {"binary signature with key 3 is not trusted",
     Package([](TestPackage& p) { p.closingKey = 3; }), 1006, false},
    {"text digest is refused although it verifies: anyone can compute one",
     Package([](TestPackage& p) { p.closing = Closing::TextDigest; }), 1006, false},
    {"text signature is refused although it verifies",
     Package([](TestPackage& p) { p.closing = Closing::TextSignature; }), 1006, false},
    {"no closing block", Package([](TestPackage& p) { p.closing = Closing::None; }), 1006, false},
    {"a byte changed after signing", Tampered([](Bytes& b) { b[600] ^= 1; }), 1006, false},
    {"a digest-closed package changed after closing",
     [] {
       TestPackage p;
       p.closing = Closing::TextDigest;
       Bytes bytes = p.Build();
       bytes[600] = bytes[600] == 'A' ? 'B' : 'A';
       return bytes;
     },
     1006, false},
    {"a closing signature over nothing leaves no room for a trailer",
     [] { return BinaryBlockOver(Bytes{}, 1); }, 1006, true},
    {"a closing digest over nothing", [] { return DigestBlockOver(Bytes{}); }, 1006, false},
    {"a digest block one byte after the start",
     [] { return Concat({Text("x"), DigestBlockOver(Text("x"))}); }, 1006, false},
    {"trailer magic differs in one byte",
     Package([](TestPackage& p) { p.trailerMagic[15] = '3'; }), 1006, true},
    {"directory offset at the trailer",
     Package([](TestPackage& p) { p.directoryOffset = TrailerStart(p); }), 1006, true},
    {"directory offset beyond 2 GiB",
     Package([](TestPackage& p) { p.directoryOffset = 0x80000000u; }), 1006, true},
    {"directory region is not a record",
     Package([](TestPackage& p) { p.directoryRegion = Text("not a package record at all"); }),
     1006, true},
    {"directory record cut short",
     Package([](TestPackage& p) {
       Bytes record;
       const Bytes chunks = ChunkBytes("MODE", Text("extract"));
       WritePackageRecord(PackageCodec::Zlib, chunks.data(), static_cast<uint32_t>(chunks.size()),
                          record);
       record.pop_back();
       p.directoryRegion = record;
     }),
     1006, true},
    {"directory with another mode", Package([](TestPackage& p) { p.mode = "install"; }), 87, true},
    {"directory with another mode, signed with an untrusted key: the check decides",
     Package([](TestPackage& p) {
       p.mode = "install";
       p.closingKey = 3;
     }),
     1006, false},
    {"the trailer's directory offset changed after signing: the check decides",
     Tampered([](Bytes& b) { b[b.size() - kClosingBlockSize - 20] ^= 0x40; }), 1006, false},
    {"directory with a 12-byte CMDP",
     Package([](TestPackage& p) {
       p.directory = Concat({ChunkBytes("MODE", Text("extract")),
                             ChunkBytes("CMDP", U32Bytes({1, 2, 3}))});
     }),
     kResultBadCommandLocation, true},
    // Before the check a record is decoded only when it claims at most the file's own size
    // (and 64 MiB); a walk keeps only as many entries as the file could store. Past those
    // bounds an unsigned file costs nothing more, and a signed one is read after the check.
    {"an unsigned zlib directory record claiming 1 GiB",
     Package([](TestPackage& p) {
       p.directoryRegion = SignedRegion(RecordClaiming(
           PackageCodec::Zlib, ChunkBytes("MODE", Text("extract")), 1u << 30));
       p.closingKey = 3;
     }),
     1006, false},
    {"an unsigned LZMA directory record claiming 4 GiB",
     Package([](TestPackage& p) {
       p.directoryRegion = SignedRegion(RecordClaiming(
           PackageCodec::Lzma, ChunkBytes("MODE", Text("extract")), 0xFFFFFFFFu));
       p.closingKey = 3;
     }),
     1006, false},
    {"an unsigned directory of 30 million FILE chunks",
     Package([](TestPackage& p) {
       const Bytes file = FileChunk("a", 0, 0, 0);
       Bytes list;
       for (int i = 0; i < 1000; ++i) Append(list, file);
       // The record claims what 30 million such chunks take; it holds only the first ones.
       p.directoryRegion = SignedRegion(RecordClaiming(
           PackageCodec::Zlib, ChunkBytes("LIST", list),
           static_cast<uint32_t>(30000000u * file.size())));
       p.closingKey = 3;
     }),
     1006, false},
    {"an unsigned directory listing more entries than the file could store",
     [] { return PackageListing(1000, 3); }, 1006, false},
    {"a signed directory decoding to more than the file: read after the check",
     Package([](TestPackage& p) { p.packageName.assign(100000, 'n'); }), 0, true},
    {"a signed directory listing more entries than the file could store: walked after the check",
     [] { return PackageListing(1000, 1); }, 0, true},
    {"directory with a malformed last entry",
     Package([](TestPackage& p) {
       p.directory = Concat({ChunkBytes("MODE", Text("extract")),
                             ChunkBytes("LIST", ChunkBytes("FILE", ChunkBytes("PTRL", U32Bytes({1})))) });
     }),
     1006, true},
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class ArchiveOpen : public testing::TestWithParam<OpenCase> {};

// Both orders of checking and reading give the same result; when the check fails nothing the
// reading found stays behind.
TEST_P(ArchiveOpen, ResultAndFileStateInBothOrders) {
  const OpenCase& c = GetParam();
  ScratchFolder scratch;
  WriteWholeFile(scratch.path() / "package.exe", c.build());
  for (const auto order : {SfxArchive::CheckOrder::BesideReading,
                           SfxArchive::CheckOrder::CheckFirst}) {
    SCOPED_TRACE(order == SfxArchive::CheckOrder::BesideReading ? "beside" : "first");
    SfxArchive archive;
    EXPECT_EQ(archive.Open(scratch.Wide("package.exe").c_str(), EmbeddedKeySet(), order),
              c.expected);
    EXPECT_EQ(archive.file.IsOpen(), c.fileOpened);
    if (!c.fileOpened) {
      EXPECT_TRUE(archive.entries.empty());
      EXPECT_TRUE(archive.packageName.empty());
      EXPECT_EQ(archive.mainLength, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveOpen, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(ArchiveOpenDetails, MissingFileIsNotAuthentic) {
  ScratchFolder scratch;
  SfxArchive archive;
  EXPECT_EQ(archive.Open(scratch.Wide("absent.exe").c_str()), 1006);
  EXPECT_FALSE(archive.file.IsOpen());
}

TEST(ArchiveOpenDetails, ReadsTextsMainLocationAndEntryTable) {
  ScratchFolder scratch;
  TestPackage package;
  package.mainEntry = 1;
  WriteWholeFile(scratch.path() / "package.exe", package.Build());

  SfxArchive archive;
  ASSERT_EQ(archive.Open(scratch.Wide("package.exe").c_str()), 0);
  EXPECT_EQ(archive.mode, 0);
  EXPECT_EQ(archive.packageName, L"Test Suite");
  EXPECT_EQ(archive.commandTemplate, L"/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%");
  EXPECT_EQ(archive.mainOffset, package.offsets[1]);
  EXPECT_EQ(archive.mainLength, package.stored[1].size());
  ASSERT_EQ(archive.entries.size(), package.entries.size());
  for (size_t i = 0; i < package.entries.size(); ++i) {
    const SfxEntry& entry = archive.entries[i];
    EXPECT_EQ(entry.name, std::wstring(package.entries[i].name.begin(),
                                       package.entries[i].name.end()));
    EXPECT_EQ(entry.offset, package.offsets[i]);
    EXPECT_EQ(entry.length, package.stored[i].size());
    EXPECT_EQ(entry.time, package.entries[i].time);
  }
}

// What waited for the check is read in full once it has passed, in both orders.
TEST(ArchiveOpenDetails, ADirectoryBeyondTheBoundsBeforeTheCheckIsReadWholeAfterIt) {
  ScratchFolder scratch;
  TestPackage big;
  big.packageName.assign(100000, 'n');
  WriteWholeFile(scratch.path() / "big.exe", big.Build());
  WriteWholeFile(scratch.path() / "many.exe", PackageListing(1000, 1));
  for (const auto order : {SfxArchive::CheckOrder::BesideReading,
                           SfxArchive::CheckOrder::CheckFirst}) {
    SfxArchive bigArchive;
    ASSERT_EQ(bigArchive.Open(scratch.Wide("big.exe").c_str(), EmbeddedKeySet(), order), 0);
    EXPECT_EQ(bigArchive.packageName, std::wstring(100000, L'n'));
    EXPECT_EQ(bigArchive.entries.size(), big.entries.size());
    EXPECT_EQ(bigArchive.mainOffset, big.offsets[0]);

    SfxArchive manyArchive;
    ASSERT_EQ(manyArchive.Open(scratch.Wide("many.exe").c_str(), EmbeddedKeySet(), order), 0);
    ASSERT_EQ(manyArchive.entries.size(), 1000u);
    EXPECT_EQ(manyArchive.entries.back().name, L"f999.dat");
    EXPECT_FALSE(manyArchive.entryLimitReached);
    EXPECT_EQ(manyArchive.entryLimit, SIZE_MAX);
  }
}

// The forgery a digest closing allowed: a vendor's signed package with a program, a directory
// naming it and a digest block appended by someone who holds no key. The directory lists the
// vendor's own signed entries, so every entry block still verifies.
TEST(ArchiveOpenDetails, AProgramAppendedWithADigestBlockAfterASignedPackageIsRefused) {
  ScratchFolder scratch;
  TestPackage vendor;
  const Bytes signedPackage = vendor.Build();
  Bytes list;
  for (size_t i = 0; i < vendor.entries.size(); ++i) {
    const Bytes entry = FileChunk(vendor.entries[i].name, vendor.offsets[i],
                                  static_cast<uint32_t>(vendor.stored[i].size()), 0);
    list.insert(list.end(), entry.begin(), entry.end());
  }
  const Bytes forged =
      AppendDigestClosedPackage(signedPackage, Text("MZ the attacker's program"), list);
  WriteWholeFile(scratch.path() / "forged.exe", forged);
  const std::wstring path = scratch.Wide("forged.exe");

  // The appended block is a well-formed digest closing over the whole file...
  AuthBlockKind kind = AuthBlockKind::BinarySignature;
  ASSERT_EQ(FindAuthBlock(path.c_str(), nullptr, nullptr, &kind), kOk);
  ASSERT_EQ(kind, AuthBlockKind::TextDigest);
  ASSERT_EQ(VerifyFileAuth(AuthClass::DigestClass, path.c_str()), kOk);
  // ...and still authenticates nothing: the package is refused before the file is read.
  SfxArchive archive;
  EXPECT_EQ(archive.Open(path.c_str()), 1006);
  EXPECT_FALSE(archive.file.IsOpen());
  EXPECT_TRUE(archive.entries.empty());
  EXPECT_EQ(archive.mainLength, 0u);
}

// One side fails (throws) while the other runs: an exception of the check always comes out; one
// of the reading comes out only after a passing check, since a failed check decides (1006) and
// leaves nothing behind.
struct CheckFault {};
struct ReadingFault {};

void ThrowOnCheck(OpenSide side) {
  if (side == OpenSide::Check) throw CheckFault();
}
void ThrowOnReading(OpenSide side) {
  if (side == OpenSide::Reading) throw ReadingFault();
}
void ThrowOnBoth(OpenSide side) {
  if (side == OpenSide::Check) throw CheckFault();
  throw ReadingFault();
}

TEST(ArchiveOpenDetails, AFailureOfOneSideWhileTheOtherRunsComesOutOnlyWhenItMatters) {
  enum class Outcome { CheckFault, ReadingFault, NotAuthentic };
  const struct {
    const char* name;
    OpenFaultHook hook;
    bool authentic;
    Outcome expected;
  } cases[] = {
      {"check throws, package authentic", ThrowOnCheck, true, Outcome::CheckFault},
      {"check throws, package tampered", ThrowOnCheck, false, Outcome::CheckFault},
      {"reading throws, check passes", ThrowOnReading, true, Outcome::ReadingFault},
      {"reading throws, check fails", ThrowOnReading, false, Outcome::NotAuthentic},
      {"both throw", ThrowOnBoth, true, Outcome::CheckFault},
  };
  ScratchFolder scratch;
  WriteWholeFile(scratch.path() / "good.exe", TestPackage().Build());
  Bytes tampered = TestPackage().Build();
  tampered[tampered.size() / 2] ^= 0x01;
  WriteWholeFile(scratch.path() / "tampered.exe", tampered);
  for (const auto& c : cases) {
    for (const auto order : {SfxArchive::CheckOrder::BesideReading,
                             SfxArchive::CheckOrder::CheckFirst}) {
      SCOPED_TRACE(std::string(c.name) +
                   (order == SfxArchive::CheckOrder::BesideReading ? ", beside" : ", first"));
      const ScopedOpenFaultForTesting fault(c.hook);
      SfxArchive archive;
      const std::wstring path = scratch.Wide(c.authentic ? "good.exe" : "tampered.exe");
      Outcome outcome = Outcome::NotAuthentic;
      try {
        EXPECT_EQ(archive.Open(path.c_str(), EmbeddedKeySet(), order), 1006);
      } catch (const CheckFault&) {
        outcome = Outcome::CheckFault;
      } catch (const ReadingFault&) {
        outcome = Outcome::ReadingFault;
      }
      EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(c.expected));
      if (outcome != Outcome::ReadingFault) {
        EXPECT_FALSE(archive.file.IsOpen());
        EXPECT_TRUE(archive.entries.empty());
      }
    }
  }
}

}  // namespace
