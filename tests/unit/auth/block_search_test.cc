// The closing-block searches over memory files: where each kind is found, what counts as
// absent, and which kind wins.
#include <gtest/gtest.h>

#include "auth/auth.h"
#include "auth_test_util.h"

namespace {

using namespace auth_test;

const Bytes kSignature = [] {
  Bytes s(40);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(0xA0 + i);
  return s;
}();
const Bytes kDigest(kSignature.begin(), kSignature.begin() + 16);

struct Found {
  bool found = false;
  AuthBlockKind kind = AuthBlockKind::BinarySignature;
  uint32_t signedEnd = 0;
  Bytes payload;
};

Found Search(const Bytes& file, bool (*find)(CGenFile&, AuthBlock&) = nullptr) {
  static const uint8_t kNothing = 0;  // a view needs a block even for no bytes
  CMFile view;
  EXPECT_TRUE(view.Open(file.empty() ? &kNothing : file.data(), static_cast<uint32_t>(file.size())));
  AuthBlock block;
  Found result;
  result.found = find ? find(view, block) : FindAuthBlockIn(view, block) == kOk;
  if (result.found) {
    result.kind = block.kind;
    result.signedEnd = block.signedEnd;
    const size_t length = block.kind == AuthBlockKind::TextDigest ? 16 : 40;
    result.payload.assign(block.payload, block.payload + length);
  }
  return result;
}

// ---- Binary signature -----------------------------------------------------------------------

TEST(BinarySignatureSearch, BlockAtTheEndOfAnyFile) {
  const Bytes content = RandomBytes(300, 1);
  const Found f = Search(Concat({content, BinaryBlock(kSignature.data())}), FindBinarySignature);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(AuthBlockKind::BinarySignature, f.kind);
  EXPECT_EQ(300u, f.signedEnd);
  EXPECT_EQ(kSignature, f.payload);
}

TEST(BinarySignatureSearch, FileThatIsOnlyTheBlockSignsNothing) {
  const Found f = Search(BinaryBlock(kSignature.data()), FindBinarySignature);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(0u, f.signedEnd);
}

TEST(BinarySignatureSearch, FileShorterThanABlockHasNone) {
  const Bytes file = Concat({RandomBytes(39, 2), Text("QVRSignd")});  // 47 bytes
  EXPECT_FALSE(Search(file, FindBinarySignature).found);
  EXPECT_FALSE(Search(file).found);  // and no other kind either
}

TEST(BinarySignatureSearch, FoundBeforeTheCertificateTableAcrossUpToSevenZeroBytes) {
  const PeHeader header;
  for (size_t alignment = 0; alignment <= 9; ++alignment) {
    SCOPED_TRACE(alignment);
    const Bytes image = Concat({PeImage(header), RandomBytes(100, 3)});
    const Bytes file = WithCertificateTable(image, header, alignment, [](const Bytes&) {
      return BinaryBlock(kSignature.data());
    });
    const Found f = Search(file, FindBinarySignature);
    EXPECT_EQ(alignment <= 7, f.found);
    if (f.found) {
      EXPECT_EQ(image.size(), f.signedEnd);
      EXPECT_EQ(kSignature, f.payload);
    }
  }
}

TEST(BinarySignatureSearch, PeHeaderTests) {
  struct Case {
    const char* name;
    PeHeader header;
    bool found;
  };
  auto with = [](auto change) {
    PeHeader h;
    change(h);
    return h;
  };
  const Case cases[] = {
      {"64-bit image", PeHeader{}, true},
      {"ZM instead of MZ", with([](PeHeader& h) { h.dosMagic = "ZM"; }), true},
      {"neither MZ nor ZM", with([](PeHeader& h) { h.dosMagic = "MX"; }), false},
      {"no PE signature", with([](PeHeader& h) { h.peSignature = "PE\0X"; }), false},
      {"PE header beyond the file", with([](PeHeader& h) { h.peOffset = 0x10000000; }), false},
      {"32-bit image", with([](PeHeader& h) {
         h.machine = 0x14C;
         h.optionalMagic = 0x10B;
         h.layout64 = false;
         h.optionalHeaderSize = 224;
       }), true},
      // The machine field alone chooses the layout; the optional header's magic is not read.
      {"machine 0x8664 with a 32-bit magic", with([](PeHeader& h) { h.optionalMagic = 0x10B; }),
       true},
      {"machine 0x0200 reads the 64-bit layout", with([](PeHeader& h) { h.machine = 0x200; }),
       true},
      {"32-bit machine over a 64-bit layout", with([](PeHeader& h) { h.machine = 0x14C; }),
       false},
      {"optional header of 96 bytes", with([](PeHeader& h) { h.optionalHeaderSize = 96; }), true},
      {"optional header below 96 bytes",
       with([](PeHeader& h) { h.optionalHeaderSize = 95; }), false},
      {"five data directories", with([](PeHeader& h) { h.directoryCount = 5; }), true},
      {"four data directories", with([](PeHeader& h) { h.directoryCount = 4; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.header.peOffset > 0x100) {
      // The header cannot be written there; the file only points at it.
      Bytes file = WithCertificateTable(PeImage(PeHeader{}), PeHeader{}, 3,
                                        [](const Bytes&) { return BinaryBlock(kSignature.data()); });
      PutU32(file, 0x3C, c.header.peOffset);
      EXPECT_FALSE(Search(file, FindBinarySignature).found);
      continue;
    }
    const Bytes file = WithCertificateTable(PeImage(c.header), c.header, 3, [](const Bytes&) {
      return BinaryBlock(kSignature.data());
    });
    EXPECT_EQ(c.found, Search(file, FindBinarySignature).found);
  }
}

TEST(BinarySignatureSearch, CertificateTableOffsetsThatPointNowhere) {
  const PeHeader header;
  const Bytes good = WithCertificateTable(PeImage(header), header, 0, [](const Bytes&) {
    return BinaryBlock(kSignature.data());
  });
  const size_t entry = CertificateEntryOffset(header);
  for (uint32_t offset : {0u, 1u, 7u, 8u, 47u, 0x7FFFFFFFu, 0xFFFFFFFFu,
                          static_cast<uint32_t>(good.size() + 1)}) {
    SCOPED_TRACE(offset);
    Bytes file = good;
    PutU32(file, entry, offset);
    EXPECT_FALSE(Search(file, FindBinarySignature).found);
  }
}

// A certificate table and its size in the header lie outside the code signature: whoever can
// grow the table, or append after it, keeps that signature valid. So once the header names a
// table, only a block just before it counts, and only when the table ends the file.
TEST(CertificateTableRule, ClosingBlockOnlyJustBeforeATableThatEndsTheFile) {
  const PeHeader header;
  Bytes other = kSignature;
  other[0] ^= 0xFF;
  const Bytes image = Concat({PeImage(header), RandomBytes(100, 12)});
  const Bytes signedFile = WithCertificateTable(image, header, 3, [](const Bytes&) {
    return BinaryBlock(kSignature.data());
  });
  // The same image with no block before its table (a code-signed file that is no package).
  const Bytes unsignedFile = WithCertificateTable(image, header, 3, [](const Bytes&) {
    return Bytes(48, 0x5A);
  });
  const uint32_t tableOffset = static_cast<uint32_t>(image.size() + 48 + 3);
  const uint32_t tableSize = static_cast<uint32_t>(signedFile.size()) - tableOffset;
  // `file` with the table's size in the header set to `size`.
  auto withTableSize = [&](Bytes file, uint32_t size) {
    SetCertificateTable(file, header, tableOffset, size);
    return file;
  };
  const Bytes appended = BinaryBlock(other.data());
  const auto grown = static_cast<uint32_t>(tableSize + appended.size());

  struct Case {
    const char* name;
    Bytes file;
    bool found;
    CertificateTableFault fault;
  };
  const Case cases[] = {
      {"a block before a table that ends the file", signedFile, true,
       CertificateTableFault::None},
      {"a block appended after the table", Concat({signedFile, appended}), false,
       CertificateTableFault::TableNotLast},
      {"the table grown over a block appended after it: the block before it counts",
       withTableSize(Concat({signedFile, appended}), grown), true,
       CertificateTableFault::BlockInsideTable},
      {"the table of a file without a block grown over an appended block",
       withTableSize(Concat({unsignedFile, appended}), grown), false,
       CertificateTableFault::BlockInsideTable},
      {"a block appended after the table of a file without one",
       Concat({unsignedFile, appended}), false, CertificateTableFault::TableNotLast},
      {"the table's size runs past the end", withTableSize(signedFile, tableSize + 1), false,
       CertificateTableFault::TableNotLast},
      {"the table's size stops short of the end", withTableSize(signedFile, tableSize - 1), false,
       CertificateTableFault::TableNotLast},
      {"the table's size is zero", withTableSize(signedFile, 0), false,
       CertificateTableFault::TableNotLast},
      {"the table's size wraps past 4 GiB", withTableSize(signedFile, 0xFFFFFFFFu), false,
       CertificateTableFault::TableNotLast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Found f = Search(c.file);
    EXPECT_EQ(c.found, f.found);
    if (c.found) {
      EXPECT_EQ(AuthBlockKind::BinarySignature, f.kind);
      EXPECT_EQ(image.size(), f.signedEnd);
      EXPECT_EQ(kSignature, f.payload);
    }
    CMFile view;
    ASSERT_TRUE(view.Open(c.file.data(), static_cast<uint32_t>(c.file.size())));
    EXPECT_EQ(c.fault, FindCertificateTableFault(view));
  }
}

TEST(CertificateTableRule, ATableOffsetAtTheFileEndWithNoSizeKeepsTheBlockAtTheEnd) {
  const PeHeader header;
  Bytes file = Concat({PeImage(header), RandomBytes(100, 13)});
  SetCertificateTable(file, header, static_cast<uint32_t>(file.size() + 48), 0);
  file = Concat({file, BinaryBlock(kSignature.data())});
  const Found f = Search(file);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(file.size() - 48, f.signedEnd);
}

TEST(CertificateTableRule, TextBlocksCountOnlyBeforeTheTable) {
  const PeHeader header;
  const Bytes image = Concat({PeImage(header), RandomBytes(100, 14)});
  // A 96-byte text signature stands where the 48-byte binary block would: the table follows.
  auto before = [&](const Bytes& block) {
    Bytes signedPart = image;
    const Bytes table = Concat({Bytes{0x18, 0, 0, 0, 0, 2, 2, 0}, RandomBytes(16, 15)});
    const auto tableOffset = static_cast<uint32_t>(image.size() + block.size() + 2);
    SetCertificateTable(signedPart, header, tableOffset, static_cast<uint32_t>(table.size()));
    return Concat({signedPart, block, Bytes(2, 0), table});
  };
  const Found s = Search(before(TextSignatureBlock(kSignature.data())));
  ASSERT_TRUE(s.found);
  EXPECT_EQ(AuthBlockKind::TextSignature, s.kind);
  EXPECT_EQ(image.size(), s.signedEnd);
  const Found d = Search(before(TextDigestBlock(kDigest.data())));
  ASSERT_TRUE(d.found);
  EXPECT_EQ(AuthBlockKind::TextDigest, d.kind);

  // A digest at the end of a table grown over it is not looked at.
  Bytes grown = WithCertificateTable(image, header, 0, [](const Bytes&) { return Bytes(48, 1); });
  const Bytes digest = TextDigestBlock(kDigest.data());
  const auto tableOffset = static_cast<uint32_t>(image.size() + 48);
  SetCertificateTable(grown, header, tableOffset,
                      static_cast<uint32_t>(grown.size() + digest.size() - tableOffset));
  grown = Concat({grown, digest});
  EXPECT_FALSE(Search(grown).found);
  CMFile view;
  ASSERT_TRUE(view.Open(grown.data(), static_cast<uint32_t>(grown.size())));
  EXPECT_EQ(CertificateTableFault::BlockInsideTable, FindCertificateTableFault(view));
}

// ---- Text blocks ----------------------------------------------------------------------------

TEST(TextBlockSearch, ClosingMagicFoundWithUpTo99BytesAfterIt) {
  const Bytes content = RandomBytes(200, 4);
  for (size_t trailing : {0, 1, 2, 50, 98, 99, 100, 150}) {
    SCOPED_TRACE(trailing);
    const Bytes tail(trailing, '\n');
    const Found s =
        Search(Concat({content, TextSignatureBlock(kSignature.data()), tail}), FindTextSignature);
    EXPECT_EQ(trailing <= 99, s.found);
    if (s.found) {
      EXPECT_EQ(200u, s.signedEnd);
    }
    const Found d = Search(Concat({content, TextDigestBlock(kDigest.data()), tail}), FindTextDigest);
    EXPECT_EQ(trailing <= 99, d.found);
    if (d.found) {
      EXPECT_EQ(200u, d.signedEnd);
    }
  }
}

TEST(TextBlockSearch, BlockThatIsTheWholeFileSignsNothing) {
  const Found s = Search(TextSignatureBlock(kSignature.data()), FindTextSignature);
  ASSERT_TRUE(s.found);
  EXPECT_EQ(0u, s.signedEnd);
  EXPECT_EQ(kSignature, s.payload);
  const Found d = Search(TextDigestBlock(kDigest.data()), FindTextDigest);
  ASSERT_TRUE(d.found);
  EXPECT_EQ(0u, d.signedEnd);
  EXPECT_EQ(kDigest, d.payload);
}

TEST(TextBlockSearch, MalformedBlocksAreAbsent) {
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes noOpening = TextSignatureBlock(kSignature.data());
  noOpening[0] = 'X';
  Bytes digestNoOpening = TextDigestBlock(kDigest.data());
  digestNoOpening[3] = 'x';
  const Case signatureCases[] = {
      {"only a magic", Text("QVRSignA")},
      {"magic at position 0 of a 9-byte file", Concat({Text("QVRSignA"), Text("!")})},
      {"closing magic too close to the start", Concat({RandomBytes(80, 5), Text("QVRSignA")})},
      {"opening magic missing", Concat({RandomBytes(10, 6), noOpening})},
      {"block cut short", Concat({Text("QVRSignA"), Bytes(79, '0'), Text("QVRSignA")})},
  };
  for (const Case& c : signatureCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Search(c.file, FindTextSignature).found);
  }
  const Case digestCases[] = {
      {"only a magic", Text("QVR_MD5a")},
      {"closing magic too close to the start", Concat({RandomBytes(32, 5), Text("QVR_MD5a")})},
      {"opening magic missing", Concat({RandomBytes(10, 6), digestNoOpening})},
      {"empty file", Bytes{}},
  };
  for (const Case& c : digestCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Search(c.file, FindTextDigest).found);
  }
}

TEST(TextBlockSearch, SecondSignatureCloseBehindTheFirstMakesTheFirstCount) {
  const Bytes content = RandomBytes(150, 8);
  Bytes newer = kSignature;
  newer[5] = 0x11;
  const Bytes older = Concat({content, TextSignatureBlock(kSignature.data())});
  for (size_t trailing = 0; trailing <= 5; ++trailing) {
    SCOPED_TRACE(trailing);
    const Bytes file = Concat({older, TextSignatureBlock(newer.data()), Bytes(trailing, ' ')});
    const Found f = Search(file, FindTextSignature);
    ASSERT_TRUE(f.found);
    // Within 3 bytes the scan meets three magics and the older block is used; after that it
    // sees only the newer block's two.
    if (trailing <= 3) {
      EXPECT_EQ(content.size(), f.signedEnd);
      EXPECT_EQ(kSignature, f.payload);
    } else {
      EXPECT_EQ(older.size(), f.signedEnd);
      EXPECT_EQ(newer, f.payload);
    }
  }
}

TEST(TextBlockSearch, NearestDigestBlockCountsEvenWithAnotherBehindIt) {
  const Bytes content = RandomBytes(150, 9);
  Bytes newer = kDigest;
  newer[0] = 0x42;
  const Bytes older = Concat({content, TextDigestBlock(kDigest.data())});
  const Found f = Search(Concat({older, TextDigestBlock(newer.data())}), FindTextDigest);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(older.size(), f.signedEnd);
  EXPECT_EQ(newer, f.payload);
}

TEST(TextBlockSearch, HexadecimalTextConvertsPairByPair) {
  const Bytes lower = TextDigestBlock(kDigest.data(), false);
  EXPECT_EQ(kDigest, Search(lower, FindTextDigest).payload);
  // Pairs that are not two hexadecimal digits convert as strtoul does.
  Bytes odd = TextDigestBlock(kDigest.data());
  const char* pairs = "G11G 5-1+a0x";
  std::memcpy(odd.data() + 8, pairs, 12);
  const Found f = Search(odd, FindTextDigest);
  ASSERT_TRUE(f.found);
  const Bytes expected = {0x00, 0x01, 0x05, 0xFF, 0x0A, 0x00};
  EXPECT_EQ(expected, Bytes(f.payload.begin(), f.payload.begin() + 6));
  EXPECT_EQ(Bytes(kDigest.begin() + 6, kDigest.end()), Bytes(f.payload.begin() + 6, f.payload.end()));
}

// ---- Order of the kinds ---------------------------------------------------------------------

TEST(AuthBlockSearch, KindsAreTriedBinaryThenTextSignatureThenDigest) {
  const Bytes content = RandomBytes(64, 10);
  struct Case {
    const char* name;
    Bytes file;
    bool found;
    AuthBlockKind kind;
  };
  const Case cases[] = {
      {"binary after a text signature",
       Concat({content, TextSignatureBlock(kSignature.data()), BinaryBlock(kSignature.data())}),
       true, AuthBlockKind::BinarySignature},
      {"text signature after a digest",
       Concat({content, TextDigestBlock(kDigest.data()), TextSignatureBlock(kSignature.data())}),
       true, AuthBlockKind::TextSignature},
      {"digest after a text signature",
       Concat({content, TextSignatureBlock(kSignature.data()), TextDigestBlock(kDigest.data())}),
       true, AuthBlockKind::TextSignature},
      {"digest only", Concat({content, TextDigestBlock(kDigest.data())}), true,
       AuthBlockKind::TextDigest},
      {"nothing", content, false, AuthBlockKind::BinarySignature},
      {"empty file", Bytes{}, false, AuthBlockKind::BinarySignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Found f = Search(c.file);
    EXPECT_EQ(c.found, f.found);
    if (c.found) {
      EXPECT_EQ(c.kind, f.kind);
    }
  }
}

TEST(AuthBlockSearch, NoBlockIsNotAuthentic) {
  const Bytes file = RandomBytes(500, 11);
  CMFile view;
  ASSERT_TRUE(view.Open(file.data(), static_cast<uint32_t>(file.size())));
  AuthBlock block;
  EXPECT_EQ(kResultNotAuthentic, FindAuthBlockIn(view, block));
}

}  // namespace
