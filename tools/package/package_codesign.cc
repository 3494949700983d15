#include "tools/package/package_codesign.h"

#include <cstring>

#include "auth/auth.h"
#include "auth/pe_header.h"
#include "io/folder.h"
#include "io/gen_file.h"
#include "tools/package/file_bytes.h"
#include "tools/package/interrupt.h"
#include "tools/package/package_resign.h"
#include "tools/package/signer_process.h"
#include "tools/package/tool_platform.h"

namespace {

std::wstring FolderOf(const std::wstring& path) {
  const std::wstring folder = path.substr(0, path.size() - PathBaseName(path).size());
  return folder.empty() ? L"." : folder;
}

bool WriteAll(CUFile& file, const std::vector<uint8_t>& bytes) {
  uint32_t written = 0;
  const bool ok = bytes.empty() ||
                  (file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written) &&
                   written == bytes.size());
  file.Close();
  return ok && file.LastError() == 0;
}

// The files of one signing beside the target, in its held folder: the copy the signer reads,
// the file it writes and the finished result. Each is created new (a file, folder or link
// already under the name is refused, never written through), and only what this run created is
// deleted again, whatever happens; an interrupt removes them too.
class SigningFiles {
 public:
  explicit SigningFiles(const std::wstring& target)
      : folderPath_(FolderOf(target)),
        base_(PathBaseName(target)),
        names_{base_ + L".sign-in.exe", base_ + L".sign-out.exe", base_ + L".sign-partial"},
        interruptCleanup_({Path(kIn), Path(kOut), Path(kResult)}) {}
  ~SigningFiles() {
    for (int which : {kIn, kOut, kResult}) Remove(which);
  }

  static constexpr int kIn = 0, kOut = 1, kResult = 2;

  bool Hold(std::wstring& error) {
    if (folder_.Hold(folderPath_.c_str())) return true;
    error = L"folder '" + folderPath_ + L"' cannot be opened: " + SystemErrorText(folder_.LastError());
    return false;
  }
  std::wstring Path(int which) const { return PathJoin(folderPath_, names_[which]); }

  // The path the signer is handed: the same file, named so that it is found from another
  // working folder too.
  bool SignerPath(int which, bool fromElsewhere, std::wstring& path, std::wstring& error) const {
    if (!fromElsewhere || IsAbsolutePath(folderPath_)) {
      path = Path(which);
      return true;
    }
    std::wstring resolved;
    PathFacts facts;
    if (!ResolvePath(folderPath_, resolved, facts, error)) {
      error = L"folder '" + folderPath_ + L"' cannot be resolved: " + error;
      return false;
    }
    // A signer need not read the system's long-path prefix; the folder's own name is enough.
    if (resolved.compare(0, 4, L"\\\\?\\") == 0 && resolved.size() > 6 && resolved[5] == L':') {
      resolved.erase(0, 4);
    }
    path = PathJoin(resolved, names_[which]);
    return true;
  }

  // Writes `bytes` as a new file under the name (one this run made before is replaced).
  bool WriteNew(int which, const std::vector<uint8_t>& bytes, std::wstring& error) {
    Remove(which);
    CUFile file;
    if (!folder_.CreateNewChildFile(names_[which], file, false)) {
      error = L"'" + Path(which) + L"' cannot be created: " + SystemErrorText(folder_.LastError()) +
              (folder_.LastError() == 183 ? L"; something is in the way; remove it" : L"");
      return false;
    }
    created_[which] = true;
    if (WriteAll(file, bytes)) return true;
    error = L"'" + Path(which) + L"' cannot be written: " + SystemErrorText(file.LastError());
    return false;
  }

  // Clears the name the signer writes to: only a file of this run's signer may be there.
  bool PrepareOut(std::wstring& error) {
    Remove(kOut);
    if (!folder_.HasChild(names_[kOut])) return true;
    error = L"'" + Path(kOut) + L"' exists already (a file, a folder or a link); remove it";
    return false;
  }

  // The name now belongs to the file it was moved to: nothing to delete.
  void Moved(int which) { created_[which] = false; }

  // Reads what the signer left under the name; a link there is refused, never followed.
  bool Read(int which, std::vector<uint8_t>& bytes, std::wstring& error) {
    if (which == kOut) created_[kOut] = folder_.HasChild(names_[kOut]);
    CUFile file;
    if (!folder_.OpenChildFile(names_[which], file)) {
      error = L"cannot be opened as a plain file: " + SystemErrorText(folder_.LastError());
      return false;
    }
    const uint32_t size = file.GetSize();
    if (size > kMaxPackageSize) {
      error = L"is 2 GiB or larger";
      return false;
    }
    bytes.resize(size);
    uint32_t count = 0;
    if (size != 0 && (!file.Read(bytes.data(), size, &count) || count != size)) {
      error = L"cannot be read";
      return false;
    }
    return true;
  }

 private:
  void Remove(int which) {
    if (created_[which]) folder_.DeleteChildFile(names_[which]);
    created_[which] = false;
  }

  std::wstring folderPath_;
  std::wstring base_;
  std::wstring names_[3];
  ScopedInterruptCleanup interruptCleanup_;
  CFolder folder_;
  bool created_[3] = {false, false, false};
};

// Where the closing block ends in the package before any code signing: a signer may add only
// alignment and its table behind it.
bool ClosingBlockEnd(const std::vector<uint8_t>& bytes, uint32_t& end) {
  if (bytes.size() > kMaxPackageSize) return false;
  CMFile file;
  file.Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  AuthBlock block;
  if (FindAuthBlockIn(file, block) != kOk) return false;
  const uint32_t size = block.kind == AuthBlockKind::TextSignature ? kTextSignatureBlockSize
                        : block.kind == AuthBlockKind::TextDigest  ? kTextDigestBlockSize
                                                                   : kBinarySignatureBlockSize;
  if (block.signedEnd > bytes.size() || size > bytes.size() - block.signedEnd) return false;
  end = block.signedEnd + size;
  return true;
}

}  // namespace

bool CertificateTableWellFormed(const std::vector<uint8_t>& bytes, uint32_t& offset,
                                uint32_t& size, std::wstring& reason) {
  PeHeaderFields pe;
  if (!ReadPeHeaderFields(bytes.data(), bytes.size(), pe) || !IsCodeSigned(pe)) {
    reason = L"the signed file carries no certificate table";
    return false;
  }
  offset = pe.certificateTableOffset;
  size = pe.certificateTableSize;
  if (offset > bytes.size() || size > bytes.size() - offset) {
    reason = L"the certificate table runs past the end of the file";
  } else if (offset % 8 != 0) {
    reason = L"the certificate table does not start on an 8-byte boundary";
  } else if (offset + size != bytes.size()) {
    reason = L"the certificate table does not end the file";
  } else {
    return true;
  }
  return false;
}

bool SignerKeptThePackage(const std::vector<uint8_t>& input, uint32_t contentEnd,
                          const std::vector<uint8_t>& output, std::wstring& reason) {
  PeHeaderFields pe;
  if (contentEnd > input.size() || !ReadPeHeaderFields(input.data(), input.size(), pe) ||
      pe.checksumOffset > contentEnd - 4 || pe.certificateEntryOffset > contentEnd - 8) {
    reason = L"the package's header cannot be read";
    return false;
  }
  uint32_t tableOffset = 0, tableSize = 0;
  if (!CertificateTableWellFormed(output, tableOffset, tableSize, reason)) return false;
  if (tableOffset < contentEnd) {
    reason = L"the certificate table starts inside the package (at " +
             std::to_wstring(tableOffset) + L", before its end at " + std::to_wstring(contentEnd) +
             L")";
    return false;
  }
  if (tableOffset - contentEnd > 7) {
    reason = L"the signer added " + std::to_wstring(tableOffset - contentEnd) +
             L" bytes between the package and the certificate table (at most 7 align it)";
    return false;
  }
  for (uint32_t at = contentEnd; at < tableOffset; ++at) {
    if (output[at] != 0) {
      reason = L"the alignment before the certificate table holds a non-zero byte at " +
               std::to_wstring(at);
      return false;
    }
  }
  // Everything before the package's end, but for the two header fields a code signature
  // leaves out of its own hash, must be what was handed to the signer.
  const auto isSignerField = [&pe](uint32_t at) {
    return (at >= pe.checksumOffset && at - pe.checksumOffset < 4) ||
           (at >= pe.certificateEntryOffset && at - pe.certificateEntryOffset < 8);
  };
  for (uint32_t at = 0; at < contentEnd; ++at) {
    if (output[at] != input[at] && !isSignerField(at)) {
      reason = L"the signer changed the package itself (first at byte " + std::to_wstring(at) +
               L"), not only the checksum, the certificate-table entry and the appended table";
      return false;
    }
  }
  return true;
}

bool CodeSignPackage(const std::wstring& source, const std::wstring& target,
                     const SignCommand& command, int keyIndex, unsigned timeoutSeconds,
                     PackageSigner& signer, CodeSignOutcome& outcome, PackageError& error,
                     const CodeSignRoundHook& onRound) {
  outcome = CodeSignOutcome();
  std::vector<uint8_t> bytes;
  std::wstring reason;
  if (!ReadWholeFile(source, bytes, reason)) {
    error = {PackageErrorKind::ReadFailed, L"'" + source + L"' " + reason};
    return false;
  }
  uint32_t contentEnd = 0;
  if (!ClosingBlockEnd(bytes, contentEnd)) {
    error = {PackageErrorKind::Rejected, L"'" + source + L"': no closing authentication block found"};
    return false;
  }
  SigningFiles files(target);
  if (!files.Hold(reason)) {
    error = {PackageErrorKind::WriteFailed, reason};
    return false;
  }
  const int signedFile = command.writesOut ? SigningFiles::kOut : SigningFiles::kIn;
  bool settled = false;
  while (!settled && outcome.rounds < kMaxCodeSignRounds) {
    ++outcome.rounds;
    const std::wstring round = L" (code signing " + std::to_wstring(outcome.rounds) + L")";
    if (!files.WriteNew(SigningFiles::kIn, bytes, reason) || !files.PrepareOut(reason)) {
      error = {PackageErrorKind::WriteFailed, reason};
      return false;
    }
    SignerRun run;
    run.workingFolder = command.workingFolder;
    run.timeoutSeconds = timeoutSeconds;
    std::wstring in, out;
    if (!files.SignerPath(SigningFiles::kIn, !run.workingFolder.empty(), in, reason) ||
        !files.SignerPath(SigningFiles::kOut, !run.workingFolder.empty(), out, reason)) {
      error = {PackageErrorKind::WriteFailed, reason};
      return false;
    }
    run.arguments = SubstituteSignPaths(command, in, out);
    if (onRound) onRound(outcome.rounds);
    SignerEnd end;
    if (!RunSigner(run, end, reason)) {
      error = {PackageErrorKind::SignFailed, L"the sign command '" + command.arguments[0] +
                                   L"' cannot be started: " + reason};
      return false;
    }
    outcome.signerOutput += end.output;
    if (end.end == ProgramEnd::Interrupted) {
      error = {PackageErrorKind::Interrupted, L"interrupted; nothing was written"};
      return false;
    }
    if (end.end == ProgramEnd::TimedOut) {
      error = {PackageErrorKind::SignFailed, L"the sign command did not finish within " +
                                   std::to_wstring(timeoutSeconds) + L" seconds and was ended" +
                                   round + L" (--sign-timeout)"};
      return false;
    }
    if (end.exitCode != 0) {
      error = {PackageErrorKind::SignFailed, L"the sign command failed with exit code " +
                                   std::to_wstring(end.exitCode) + round};
      return false;
    }
    std::vector<uint8_t> result;
    if (!files.Read(signedFile, result, reason)) {
      error = {PackageErrorKind::SignFailed,
               L"the sign command's output '" + files.Path(signedFile) + L"' " + reason + round};
      return false;
    }
    // Whatever the signer changed is re-signed below with the publisher's key, so it may change
    // nothing but its own fields.
    if (!SignerKeptThePackage(bytes, contentEnd, result, reason)) {
      error = {PackageErrorKind::SignFailed, L"the sign command's output is refused" + round + L": " + reason};
      return false;
    }
    ResignOutcome resigned;
    if (!ResignPackage(result, keyIndex, &signer, resigned, error)) {
      error = {PackageErrorKind::SignFailed, L"renewing the closing block failed" + round + L": " + error.detail};
      return false;
    }
    bytes.swap(result);
    outcome.verifiedKey = resigned.verifiedKey;
    // The code signing changed nothing the closing block covers but the cleared checksum:
    // both signatures hold.
    settled = resigned.codeSigned && !resigned.blockRenewed;
  }
  if (!settled) {
    error = {PackageErrorKind::SignFailed, L"the signatures did not settle after " +
                                 std::to_wstring(kMaxCodeSignRounds) +
                                 L" code signings (the certificate table's size keeps changing)"};
    return false;
  }
  if (outcome.verifiedKey < 0) {
    error = {PackageErrorKind::SignFailed, L"the signed package's closing block does not verify with its own keys"};
    return false;
  }
  if (!CertificateTableWellFormed(bytes, outcome.tableOffset, outcome.tableSize, reason)) {
    error = {PackageErrorKind::SignFailed, reason};
    return false;
  }
  if (InterruptRequested()) {
    error = {PackageErrorKind::Interrupted, L"interrupted; nothing was written"};
    return false;
  }
  if (!files.WriteNew(SigningFiles::kResult, bytes, reason)) {
    error = {PackageErrorKind::WriteFailed, reason};
    return false;
  }
  if (!ReplaceFileWith(files.Path(SigningFiles::kResult), target)) {
    error = {PackageErrorKind::WriteFailed, L"'" + target + L"' cannot be replaced: " + LastSystemErrorText()};
    return false;
  }
  files.Moved(SigningFiles::kResult);
  return true;
}
