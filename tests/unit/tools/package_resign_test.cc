#include <gtest/gtest.h>

#include <cstring>

#include "auth/auth.h"
#include "auth/pe_header.h"
#include "tool_fixtures.h"
#include "tools/package/package_error.h"
#include "tools/package/package_resign.h"

namespace {

constexpr size_t kChecksum = 0x98;
constexpr size_t kCertificateEntry = 0xE8;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// What code signing does to a package: a new checksum, the certificate-table entry, zero
// alignment to 8 bytes and the table itself behind the closing block.
void CodeSign(std::vector<uint8_t>& bytes, uint32_t checksum, uint8_t tableFill) {
  PeHeaderFields fields;
  ASSERT_TRUE(ReadPeHeaderFields(bytes.data(), bytes.size(), fields));
  if (IsCodeSigned(fields)) bytes.resize(fields.certificateTableOffset);
  while (bytes.size() % 8 != 0) bytes.push_back(0);
  const uint32_t table = static_cast<uint32_t>(bytes.size());
  bytes.insert(bytes.end(), 1456, tableFill);
  Put32(bytes, kChecksum, checksum);
  Put32(bytes, kCertificateEntry, table);
  Put32(bytes, kCertificateEntry + 4, 1456);
}

class PackageResignTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> BuildWith(PackageSigner& signer, AuthBlockKind closing) {
    BuildRequest request;
    request.stubPath = scratch_.Write("stub.exe", MinimalPeImage()).wstring();
    request.entries.push_back({scratch_.Write("setup.exe", MinimalPeImage()).wstring(), "setup.exe"});
    request.packageName = "P";
    request.closing = closing;
    // A fixed entry time: the directory's packed size (and so whether the package ends on an
    // 8-byte boundary) must not depend on when the test files were written.
    request.fixedTime = 1700000000;
    MemorySink sink;
    BuildLayout layout;
    PackageError error;
    EXPECT_TRUE(BuildPackage(request, signer, sink, layout, error));
    // Code signing has alignment bytes to add in front of its table.
    if (closing == AuthBlockKind::BinarySignature) {
      EXPECT_NE(sink.data.size() % 8, 0u);
    }
    return sink.data;
  }

  bool VerifiesOnDisk(const std::vector<uint8_t>& bytes, AuthClass authClass) {
    const auto path = scratch_.Write("check.exe", bytes);
    return VerifyFileAuth(authClass, path.wstring().c_str()) == kOk;
  }

  ScratchFolder scratch_;
  KeyFileSigner signer_ = TestKeySigner();
};

TEST_F(PackageResignTest, ConvergesAfterTheSecondCodeSigning) {
  std::vector<uint8_t> bytes = BuildWith(signer_, AuthBlockKind::BinarySignature);
  CodeSign(bytes, 0x1234, 0xA1);
  EXPECT_FALSE(VerifiesOnDisk(bytes, AuthClass::SignatureClass));

  ResignOutcome outcome;
  PackageError error;
  ASSERT_TRUE(ResignPackage(bytes, 1, &signer_, outcome, error));
  EXPECT_TRUE(outcome.checksumCleared);
  EXPECT_TRUE(outcome.blockRenewed);
  EXPECT_TRUE(outcome.codeSigned);
  EXPECT_EQ(outcome.verifiedKey, 1);
  EXPECT_TRUE(VerifiesOnDisk(bytes, AuthClass::SignatureClass));

  // Code signing again changes only the checksum and the table: the block stays, so the new
  // code signature, which covers it, stays valid too.
  CodeSign(bytes, 0x5678, 0xB2);
  const std::vector<uint8_t> codeSigned = bytes;
  ASSERT_TRUE(ResignPackage(bytes, 1, &signer_, outcome, error));
  EXPECT_TRUE(outcome.checksumCleared);
  EXPECT_FALSE(outcome.blockRenewed);
  std::vector<uint8_t> expected = codeSigned;
  Put32(expected, kChecksum, 0);
  EXPECT_EQ(bytes, expected);
  EXPECT_TRUE(VerifiesOnDisk(bytes, AuthClass::SignatureClass));
}

TEST_F(PackageResignTest, RenewsADigestBlockWithoutAKey) {
  std::vector<uint8_t> bytes = BuildWith(signer_, AuthBlockKind::TextDigest);
  bytes[0x40 + 8] ^= 0x55;  // a header byte (the PE timestamp) changed after the build
  EXPECT_FALSE(VerifiesOnDisk(bytes, AuthClass::DigestClass));
  ResignOutcome outcome;
  PackageError error;
  ASSERT_TRUE(ResignPackage(bytes, 1, nullptr, outcome, error));
  EXPECT_TRUE(outcome.blockRenewed);
  EXPECT_TRUE(VerifiesOnDisk(bytes, AuthClass::DigestClass));
}

TEST_F(PackageResignTest, RefusesWhatItCannotRenew) {
  std::vector<uint8_t> text = BuildWith(signer_, AuthBlockKind::TextSignature);
  std::vector<uint8_t> stale = BuildWith(signer_, AuthBlockKind::BinarySignature);
  CodeSign(stale, 0x1, 0xC3);
  struct Case {
    std::vector<uint8_t> bytes;
    PackageSigner* signer;
    PackageErrorKind kind;
  };
  const Case cases[] = {
      {MinimalPeImage(), &signer_, PackageErrorKind::Rejected},  // no closing block at all
      {text, &signer_, PackageErrorKind::BadInput},               // the reader refuses text signatures
      {stale, nullptr, PackageErrorKind::KeyRejected},               // must be re-signed, no key given
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = c.bytes;
    ResignOutcome outcome;
    PackageError error;
    EXPECT_FALSE(ResignPackage(bytes, 1, c.signer, outcome, error));
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(bytes, c.bytes);
  }
}

}  // namespace
