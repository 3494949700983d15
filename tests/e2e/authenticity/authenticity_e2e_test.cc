// The real bootstrapper under Wine refusing packages it must not run. Each installer is the
// built stub with a package laid down by the test-only writer of the reader's tests: nothing
// of the probe may run, the report box names the failure, and no workspace is left behind.
#include <gtest/gtest.h>

#include "auth/pe_header.h"
#include "driver/run_rules.h"
#include "e2e/common/artifacts.h"
#include "e2e/common/file_helpers.h"
#include "e2e/common/message_box_watcher.h"
#include "e2e/common/sandbox.h"
#include "io/package_record.h"
#include "unit/archive/test_package.h"

namespace e2e {
namespace {

Bytes FileBytes(const std::wstring& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, &bytes)) << Utf8(path);
  return Bytes(bytes.begin(), bytes.end());
}

bool WriteBytes(const std::wstring& path, const Bytes& bytes) {
  return WriteTextFile(path, std::string(bytes.begin(), bytes.end()));
}

Bytes ZlibRecord(const Bytes& data) {
  Bytes record;
  EXPECT_EQ(kOk, WritePackageRecord(PackageCodec::Zlib, data.data(),
                                    static_cast<uint32_t>(data.size()), record));
  return record;
}

// Sets the certificate table's size in the image's header.
void SetTableSize(Bytes& file, uint32_t size) {
  PeHeaderFields pe;
  ASSERT_TRUE(ReadPeHeaderFields(file.data(), file.size(), pe));
  PutU32(file, pe.certificateEntryOffset + 4, size);
}

// `package` as a code signer leaves it: a certificate table (a WIN_CERTIFICATE header and bytes
// standing in for the signature) after the closing block and up to 7 zeros of alignment, named
// in the header; the closing block is then signed again over the changed header, as sfxpack does
// after code signing.
Bytes CodeSigned(const Bytes& package) {
  constexpr size_t kBlock = 48;
  Bytes file = package;
  const size_t alignment = (8 - file.size() % 8) % 8;
  const Bytes table = Concat({U32Bytes({24}), Bytes{0x00, 0x02, 0x02, 0x00}, Bytes(16, 0x5C)});
  PeHeaderFields pe;
  EXPECT_TRUE(ReadPeHeaderFields(file.data(), file.size(), pe));
  PutU32(file, pe.certificateEntryOffset, static_cast<uint32_t>(file.size() + alignment));
  PutU32(file, pe.certificateEntryOffset + 4, static_cast<uint32_t>(table.size()));
  file.resize(file.size() - kBlock);
  Append(file, BinaryBlockOver(file, 1));
  return Concat({file, Bytes(alignment, 0), table});
}

class AuthenticityE2e : public ::testing::Test {
 protected:
  // Runs `installer` with its report box shown and checks that it ended with `result` in
  // `state`, having run nothing and left no workspace.
  void ExpectRefused(const std::wstring& installer, uint32_t result, OperationState state) {
    const RunOutcome outcome = box_.Run(installer, L"");
    ASSERT_TRUE(outcome.ok()) << "the report was not answered";
    EXPECT_EQ(outcome.exitCode, result);
    EXPECT_TRUE(box_.Runs().empty()) << "the probe ran";
    EXPECT_EQ(watcher_.Texts(), std::vector<std::wstring>{FormatErrorReport(
                                    static_cast<int32_t>(result), state)});
    EXPECT_TRUE(box_.Workspaces().empty());
  }

  Sandbox box_;
  MessageBoxWatcher watcher_;
};

TEST_F(AuthenticityE2e, AProgramAppendedToASignedInstallerBehindADigestBlockRunsNothing) {
  std::string log;
  const std::wstring vendor = box_.Build(PackageSpec(), L"vendor.exe", &log);
  ASSERT_FALSE(vendor.empty()) << log;
  // The vendor's installer as built runs the probe: the rig can see a run.
  ASSERT_EQ(box_.Run(vendor, L"/silent").exitCode, 0u);
  ASSERT_EQ(box_.Runs().size(), 1u);
  ASSERT_TRUE(DeleteFileW(box_.report().c_str()));

  const std::wstring forged = box_.Join(L"forged.exe");
  ASSERT_TRUE(WriteBytes(forged, AppendDigestClosedPackage(FileBytes(vendor),
                                                           FileBytes(ProbePath()), Bytes{})));
  ExpectRefused(forged, 1006, OperationState::Opening);
}

TEST_F(AuthenticityE2e, ASignedPackageWithADeviceNameAsEntryRunsNothing) {
  TestPackage package;
  package.image = FileBytes(StubPath());
  package.entries = {{"setup.exe", FileBytes(ProbePath()), 1700000000},
                     {"NUL.txt", Text("bytes for the null device"), 1700000000}};
  const std::wstring installer = box_.Join(L"device.exe");
  ASSERT_TRUE(WriteBytes(installer, package.Build()));
  ExpectRefused(installer, 123, OperationState::ExtractingFiles);
}

// The certificate table lies outside the code signature, so anybody can grow it without
// breaking that signature. Here it is grown to end with a package of the attacker's own (its
// program, a directory naming it, a trailer) closed by a binary block made with an accepted key
// (a retired or leaked one, or the published test set). Only the block just before the table
// counts, and the vendor's block no longer verifies over the header that names the grown table.
TEST_F(AuthenticityE2e, APackageInsideAGrownCertificateTableRunsNothing) {
  TestPackage vendor;
  vendor.image = FileBytes(StubPath());
  vendor.entries = {{"setup.exe", FileBytes(ProbePath()), 1700000000}};
  const Bytes signedInstaller = CodeSigned(vendor.Build());
  const std::wstring original = box_.Join(L"codesigned.exe");
  ASSERT_TRUE(WriteBytes(original, signedInstaller));
  // The code-signed installer as it is runs the probe: its closing block before the table counts.
  ASSERT_EQ(box_.Run(original, L"/silent").exitCode, 0u);
  ASSERT_EQ(box_.Runs().size(), 1u);
  ASSERT_TRUE(DeleteFileW(box_.report().c_str()));

  PeHeaderFields pe;
  ASSERT_TRUE(ReadPeHeaderFields(signedInstaller.data(), signedInstaller.size(), pe));
  Bytes forged = signedInstaller;
  const auto programOffset = static_cast<uint32_t>(forged.size());
  const Bytes program = ZlibRecord(FileBytes(ProbePath()));
  Append(forged, program);
  const Bytes chunks = Concat({ChunkBytes("MODE", Text("extract")),
                               ChunkBytes("SFXN", Text("Inside the table")),
                               ChunkBytes("CMDL", Text("%CMDLINE%")),
                               ChunkBytes("CMDP", U32Bytes({programOffset,
                                                            static_cast<uint32_t>(program.size())})),
                               ChunkBytes("LIST", Bytes{})});
  const auto directoryOffset = static_cast<uint32_t>(forged.size());
  Append(forged, ZlibRecord(chunks));
  Append(forged, U32Bytes({directoryOffset}));
  Append(forged, Text(TestPackage().trailerMagic));
  // The table ends the file again, closing block included.
  SetTableSize(forged, static_cast<uint32_t>(forged.size() + 48 - pe.certificateTableOffset));
  Append(forged, BinaryBlockOver(forged, 1));

  const std::wstring path = box_.Join(L"forged.exe");
  ASSERT_TRUE(WriteBytes(path, forged));
  ExpectRefused(path, 1006, OperationState::Opening);
}

}  // namespace
}  // namespace e2e
