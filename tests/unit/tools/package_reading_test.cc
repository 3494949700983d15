// Reading packages that have not been authenticated yet: what sfxpack's readers decode before
// the closing signature has been checked, and its bounds.
#include <gtest/gtest.h>

#include <string>

#include "io/package_record.h"
#include "support/byte_builders.h"
#include "tools/package/package_map.h"

namespace {

Bytes Chunk(const char (&tag)[5], const Bytes& body) {
  return Concat({Bytes(tag, tag + 4), U32Bytes({static_cast<uint32_t>(body.size())}), body});
}

// 40 signature bytes and the binary block's magic: compare never checks a signature.
Bytes Block() { return Concat({Bytes(40, 0x11), Text("QVRSignd")}); }

// A package of a 2000-byte image, one entry and a directory listing it `listed` times, whose
// directory record's header claims `claimed` unpacked bytes (0: its true size).
Bytes Package(size_t listed, uint32_t claimed, PackageCodec codec = PackageCodec::Zlib) {
  Bytes file(2000, 'x');
  const auto entryOffset = static_cast<uint32_t>(file.size());
  Bytes entry;
  const Bytes content = Text("entry content");
  EXPECT_EQ(kOk, WritePackageRecord(PackageCodec::Zlib, content.data(),
                                    static_cast<uint32_t>(content.size()), entry));
  Append(entry, Block());
  Append(file, entry);
  const auto entryLength = static_cast<uint32_t>(entry.size());

  Bytes list;
  for (size_t i = 0; i < listed; ++i) {
    Append(list, Chunk("FILE", Concat({Chunk("NAME", Text("e" + std::to_string(i))),
                                       Chunk("PTRL", U32Bytes({entryOffset, entryLength, 0}))})));
  }
  const Bytes chunks = Concat({Chunk("MODE", Text("extract")),
                               Chunk("CMDP", U32Bytes({entryOffset, entryLength})),
                               Chunk("LIST", list)});
  Bytes directory;
  EXPECT_EQ(kOk, WritePackageRecord(codec, chunks.data(), static_cast<uint32_t>(chunks.size()),
                                    directory));
  if (claimed != 0) PutU32(directory, 16, claimed);
  const auto directoryOffset = static_cast<uint32_t>(file.size());
  Append(file, directory);
  Append(file, Block());
  Append(file, U32Bytes({directoryOffset}));
  Append(file, Text("QVRsetupSelfExt2"));
  Append(file, Block());
  return file;
}

// Before any check the directory is decoded only when its record claims at most the file's
// own size (and 64 MiB), and walked only up to the entries the file could store; past that
// the file is not mapped, so comparing two hostile files costs little more than reading them.
TEST(PackageMapBounds, TheDirectoryIsDecodedAndWalkedOnlyWithinTheFilesOwnSize) {
  const size_t size = Package(1, 0).size();
  struct Case {
    const char* name;
    Bytes file;
    bool mapped;
    const wchar_t* reason;
  };
  const Case cases[] = {
      {"a directory within the bounds", Package(1, 0), true, L""},
      {"a directory claiming the file's own size", Package(1, static_cast<uint32_t>(size)), true,
       L""},
      {"a directory claiming a byte more", Package(1, static_cast<uint32_t>(size + 1)), false,
       L"claims"},
      {"a zlib directory claiming 1 GiB", Package(1, 1u << 30), false, L"claims"},
      {"an LZMA directory claiming 4 GiB", Package(1, 0xFFFFFFFFu, PackageCodec::Lzma), false,
       L"claims"},
      {"a directory listing more entries than the file can store", Package(40, 0), false,
       L"more entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PackagePart> parts;
    std::wstring reason;
    EXPECT_EQ(c.mapped, MapPackage(c.file, parts, reason));
    if (c.mapped) {
      size_t records = 0;
      for (const PackagePart& part : parts) records += part.kind == PartKind::Record;
      EXPECT_EQ(records, 1u);
    } else {
      EXPECT_NE(reason.find(c.reason), std::wstring::npos) << std::string(reason.begin(), reason.end());
    }
  }
}

}  // namespace
