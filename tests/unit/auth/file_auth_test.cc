// The path-based operations over files on disk: FindAuthBlock's outputs, VerifyFileAuth for
// every kind and class, and the digest of a file prefix.
#include <gtest/gtest.h>

#include <algorithm>

#include "auth/auth.h"
#include "auth_test_util.h"

namespace {

using namespace auth_test;

class FileAuthTest : public ::testing::Test {
 protected:
  std::wstring Write(const Bytes& bytes, const std::string& name = "file.bin") {
    WriteFile(dir_.Path(name), bytes);
    return dir_.Wide(name);
  }
  ResultCode Verify(AuthClass authClass, const Bytes& bytes, int* keyUsed = nullptr) {
    return VerifyFileAuth(authClass, Write(bytes).c_str(), keyUsed);
  }

  ScratchFolder dir_;
};

// A small text file with line breaks and bytes from 0x80 up, as a text-signed file would have.
Bytes TextContent() {
  return Text("[Setup]\r\nName=Caf\xc3\xa9 Orvane\r\nPath=C:\\Program Files\\\r\n\tTab\x7f\x01\r\n");
}

TEST_F(FileAuthTest, FindAuthBlockReportsKindEndAndPayload) {
  const Bytes content = RandomBytes(1000, 31);
  const Bytes signature = Sign(1, Md5Of(content).data());
  const std::wstring path = Write(Concat({content, BinaryBlock(signature.data())}));
  uint8_t payload[40] = {};
  uint32_t end = 0;
  AuthBlockKind kind = AuthBlockKind::TextDigest;
  ASSERT_EQ(kOk, FindAuthBlock(path.c_str(), payload, &end, &kind));
  EXPECT_EQ(AuthBlockKind::BinarySignature, kind);
  EXPECT_EQ(1000u, end);
  EXPECT_EQ(signature, Bytes(payload, payload + 40));
  EXPECT_EQ(kOk, FindAuthBlock(path.c_str(), nullptr, nullptr, nullptr));
}

TEST_F(FileAuthTest, FindAuthBlockLeavesOutputsAloneWithoutABlock) {
  const std::wstring none = Write(RandomBytes(300, 32));
  uint8_t payload[40];
  std::fill(payload, payload + 40, 0x5A);
  uint32_t end = 77;
  AuthBlockKind kind = AuthBlockKind::TextDigest;
  EXPECT_EQ(kResultNotAuthentic, FindAuthBlock(none.c_str(), payload, &end, &kind));
  EXPECT_EQ(77u, end);
  EXPECT_EQ(AuthBlockKind::TextDigest, kind);
  EXPECT_EQ(0x5A, payload[0]);

  const std::wstring missing = dir_.Wide("missing.bin");
  EXPECT_EQ(kErrFileNotFound, FindAuthBlock(missing.c_str(), payload, &end, &kind));
  EXPECT_EQ(77u, end);
  EXPECT_EQ(kErrFileNotFound, VerifyFileAuth(AuthClass::SignatureClass, missing.c_str()));
}

TEST_F(FileAuthTest, DigestBlockPayloadFillsOnlyTheFirst16Bytes) {
  const Bytes content = TextContent();
  const std::wstring path = Write(DigestSigned(content));
  uint8_t payload[40];
  std::fill(payload, payload + 40, 0x5A);
  AuthBlockKind kind = AuthBlockKind::BinarySignature;
  ASSERT_EQ(kOk, FindAuthBlock(path.c_str(), payload, nullptr, &kind));
  EXPECT_EQ(AuthBlockKind::TextDigest, kind);
  EXPECT_EQ(NormalizedMd5Of(content), Bytes(payload, payload + 16));
  EXPECT_EQ(Bytes(24, 0x5A), Bytes(payload + 16, payload + 40));
}

TEST_F(FileAuthTest, KindsAgainstClasses) {
  const Bytes content = TextContent();
  struct Case {
    const char* name;
    Bytes file;
    ResultCode signatureClass;
    ResultCode digestClass;
  };
  const Case cases[] = {
      {"binary signature", BinarySigned(content, 1), kOk, kResultNotAuthentic},
      {"text signature", TextSigned(content, 1), kOk, kResultNotAuthentic},
      {"text digest", DigestSigned(content), kResultNotAuthentic, kOk},
      {"no block", content, kResultNotAuthentic, kResultNotAuthentic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.signatureClass, Verify(AuthClass::SignatureClass, c.file));
    EXPECT_EQ(c.digestClass, Verify(AuthClass::DigestClass, c.file));
  }
}

TEST_F(FileAuthTest, KeysTriedForEachSignatureKind) {
  const Bytes content = RandomBytes(3000, 33);
  struct Case {
    int key;
    ResultCode binary;
    ResultCode text;
  };
  // Key 3 signs text blocks only.
  const Case cases[] = {{0, kOk, kOk}, {1, kOk, kOk}, {2, kOk, kOk}, {3, kResultNotAuthentic, kOk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    int used = 99;
    EXPECT_EQ(c.binary, Verify(AuthClass::SignatureClass, BinarySigned(content, c.key), &used));
    EXPECT_EQ(c.binary == kOk ? c.key : -1, used);
    EXPECT_EQ(c.text, Verify(AuthClass::SignatureClass, TextSigned(content, c.key), &used));
    EXPECT_EQ(c.text == kOk ? c.key : -1, used);
  }
}

TEST_F(FileAuthTest, TextKindsSurviveLineEndingsAndHighBytes) {
  const Bytes crlf = TextContent();
  Bytes lf;
  for (uint8_t b : crlf) {
    if (b != '\r') lf.push_back(b);
  }
  Bytes otherHigh = crlf;
  std::replace(otherHigh.begin(), otherHigh.end(), uint8_t{0xC3}, uint8_t{0xFE});
  Bytes highRemoved;
  for (uint8_t b : crlf) {
    if (b < 0x80) highRemoved.push_back(b);
  }
  const Bytes variants[] = {lf, otherHigh, highRemoved};

  const size_t signedLength = crlf.size();
  const Bytes textSigned = TextSigned(crlf, 1);
  const Bytes digestSigned = DigestSigned(crlf);
  const Bytes binarySigned = BinarySigned(crlf, 1);
  for (const Bytes& variant : variants) {
    auto withTail = [&](const Bytes& original) {
      return Concat({variant, Bytes(original.begin() + signedLength, original.end())});
    };
    EXPECT_EQ(kOk, Verify(AuthClass::SignatureClass, withTail(textSigned)));
    EXPECT_EQ(kOk, Verify(AuthClass::DigestClass, withTail(digestSigned)));
    EXPECT_EQ(kResultNotAuthentic, Verify(AuthClass::SignatureClass, withTail(binarySigned)));
  }
  // LF back to CRLF, with a line break after the closing magic as a text editor leaves it.
  const Bytes lfSigned = Concat({TextSigned(lf, 3), Text("\r\n")});
  Bytes crlfAgain;
  for (uint8_t b : lfSigned) {
    if (b == '\n' && (crlfAgain.empty() || crlfAgain.back() != '\r')) crlfAgain.push_back('\r');
    crlfAgain.push_back(b);
  }
  EXPECT_EQ(kOk, Verify(AuthClass::SignatureClass, crlfAgain));
}

TEST_F(FileAuthTest, PrintableChangesBreakEveryKind) {
  const Bytes content = TextContent();
  const Bytes files[] = {TextSigned(content, 1), DigestSigned(content), BinarySigned(content, 1)};
  for (const Bytes& file : files) {
    Bytes changed = file;
    changed[3] ^= 0x01;  // '[Setup]' -> '[Sdtup]'
    const AuthClass c = &file == &files[1] ? AuthClass::DigestClass : AuthClass::SignatureClass;
    EXPECT_EQ(kResultNotAuthentic, Verify(c, changed));
  }
}

TEST_F(FileAuthTest, DigestTextInEitherCase) {
  const Bytes content = TextContent();
  const Bytes digest = NormalizedMd5Of(content);
  EXPECT_EQ(kOk, Verify(AuthClass::DigestClass, Concat({content, TextDigestBlock(digest.data(), true)})));
  EXPECT_EQ(kOk, Verify(AuthClass::DigestClass, Concat({content, TextDigestBlock(digest.data(), false)})));
}

TEST_F(FileAuthTest, EmptySignedRanges) {
  const Bytes emptyDigest = Md5Of(Bytes{});
  EXPECT_EQ(kOk, Verify(AuthClass::DigestClass, TextDigestBlock(emptyDigest.data())));
  EXPECT_EQ(kOk, Verify(AuthClass::SignatureClass, BinarySigned(Bytes{}, 2)));
  EXPECT_EQ(kOk, Verify(AuthClass::SignatureClass, TextSigned(Bytes{}, 0)));
  Bytes wrong = emptyDigest;
  wrong[0] ^= 1;
  EXPECT_EQ(kResultNotAuthentic, Verify(AuthClass::DigestClass, TextDigestBlock(wrong.data())));
}

TEST_F(FileAuthTest, OlderTextSignatureCountsWhenANewerOneFollowsClosely) {
  const Bytes content = TextContent();
  const Bytes older = TextSigned(content, 1);
  // The newer block signs a different range (everything before it); only the older one counts,
  // so a bad newer signature does not matter and a bad older one does.
  Bytes junk(40, 0x33);
  EXPECT_EQ(kOk, Verify(AuthClass::SignatureClass, Concat({older, TextSignatureBlock(junk.data())})));
  const Bytes olderBad = Concat({content, TextSignatureBlock(junk.data())});
  EXPECT_EQ(kResultNotAuthentic,
            Verify(AuthClass::SignatureClass, Concat({olderBad, TextSigned(olderBad, 1)})));
}

TEST_F(FileAuthTest, SignedPeImageAcrossAlignmentBytes) {
  const PeHeader header;
  for (size_t alignment : {0, 5, 7, 8}) {
    SCOPED_TRACE(alignment);
    const Bytes image = Concat({PeImage(header), RandomBytes(700, 34)});
    const Bytes file = WithCertificateTable(image, header, alignment, [](const Bytes& part) {
      return BinaryBlock(Sign(1, Md5Of(part).data()).data());
    });
    EXPECT_EQ(alignment <= 7 ? kOk : kResultNotAuthentic, Verify(AuthClass::SignatureClass, file));
  }
}

// tiny.exe + 37 bytes + a key-1 block, Authenticode-signed by tests/fixtures/auth/make_fixtures.py:
// 3 zero bytes align the certificate table after the block.
TEST_F(FileAuthTest, CodeSignedImageVerifiesThroughTheCertificateTable) {
  const std::wstring fixture = SourcePath("tests/fixtures/auth/signed_tiny.exe").wstring();
  uint32_t end = 0;
  AuthBlockKind kind = AuthBlockKind::TextDigest;
  ASSERT_EQ(kOk, FindAuthBlock(fixture.c_str(), nullptr, &end, &kind));
  EXPECT_EQ(AuthBlockKind::BinarySignature, kind);
  EXPECT_EQ(3584u + 37u, end);
  int used = -1;
  EXPECT_EQ(kOk, VerifyFileAuth(AuthClass::SignatureClass, fixture.c_str(), &used));
  EXPECT_EQ(1, used);

  // A code signer that recomputes the PE checksum changes a signed byte.
  Bytes rechecked = ReadFile(SourcePath("tests/fixtures/auth/signed_tiny.exe"));
  ASSERT_EQ(5160u, rechecked.size());
  PutU32(rechecked, 0x80 + 24 + 64, 0x5603);
  EXPECT_EQ(kResultNotAuthentic, Verify(AuthClass::SignatureClass, rechecked));
}

TEST_F(FileAuthTest, Md5OfFilePrefixAcrossReadChunks) {
  constexpr uint32_t kChunk = 256u << 10;  // the digest's read size
  const Bytes content = RandomBytes(kChunk * 2 + 5, 35);
  const std::wstring path = Write(content);
  for (uint32_t n : {0u, 1u, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk, 2 * kChunk + 5}) {
    SCOPED_TRACE(n);
    uint8_t digest[16];
    ASSERT_EQ(kOk, Md5OfFilePrefix(path.c_str(), digest, n));
    EXPECT_EQ(Md5Of(Bytes(content.begin(), content.begin() + n)), Bytes(digest, digest + 16));
  }
}

TEST_F(FileAuthTest, Md5OfFilePrefixFailures) {
  const std::wstring path = Write(RandomBytes(100, 36));
  uint8_t digest[16];
  std::fill(digest, digest + 16, 0xEE);
  EXPECT_EQ(kResultBadRecord, Md5OfFilePrefix(path.c_str(), digest, 101));
  EXPECT_EQ(Bytes(16, 0), Bytes(digest, digest + 16));
  std::fill(digest, digest + 16, 0xEE);
  EXPECT_EQ(kErrFileNotFound, Md5OfFilePrefix(dir_.Wide("missing").c_str(), digest, 0));
  EXPECT_EQ(Bytes(16, 0), Bytes(digest, digest + 16));
}

TEST(NormalizedMd5, KeepsExactlyTheBytes0x20To0x7F) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  const Bytes kept(all.begin() + 0x20, all.begin() + 0x80);
  // Larger than the filter's buffer, so its refills are covered too.
  Bytes many;
  Bytes keptMany;
  for (int i = 0; i < 100; ++i) {
    many.insert(many.end(), all.begin(), all.end());
    keptMany.insert(keptMany.end(), kept.begin(), kept.end());
  }
  EXPECT_EQ(Md5Of(kept), NormalizedMd5Of(all));
  EXPECT_EQ(Md5Of(keptMany), NormalizedMd5Of(many));
  EXPECT_EQ(Md5Of(Bytes{}), NormalizedMd5Of(Bytes{'\r', '\n', 0xFF}));
}

TEST(Md5, KnownAnswers) {
  EXPECT_EQ(HexText(Md5Of(Bytes{}).data(), 16, false), Text("d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_EQ(HexText(Md5Of(Text("abc")).data(), 16, false),
            Text("900150983cd24fb0d6963f7d28e17f72"));
}

}  // namespace
