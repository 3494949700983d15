// Authenticode for a finished package, in the one order that leaves both signatures valid:
// code-sign, renew the closing block over the header the signer changed (package_resign.h),
// code-sign again, clear the checksum, until a code signing no longer invalidates the closing
// block. The signer is an outside command (sign_command.h) run on a copy beside the package.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/package/package_builder.h"
#include "tools/package/package_signer.h"
#include "tools/package/sign_command.h"

// Code signings before the rounds are taken not to settle: the first fixes the certificate
// table's place, the second normally settles it, a timestamp of another length costs one more.
constexpr int kMaxCodeSignRounds = 4;

struct CodeSignOutcome {
  int rounds = 0;        // code signings run
  int verifiedKey = -1;  // the package's own key that verifies the closing block at the end
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
  // What the signer printed, every signing's in turn (the last kMaxSignerOutput bytes of each):
  // filled on failure too, where it says why.
  std::string signerOutput;
};

// Told the number of each code signing before it runs (1, 2, ...).
using CodeSignRoundHook = std::function<void(int round)>;

// The signer's time limit unless --sign-timeout says otherwise: a timestamp server may be slow,
// but a signer that hangs must not hold a release pipeline forever.
constexpr unsigned kDefaultSignTimeoutSeconds = 300;

// Code-signs the package at `source` and writes the result to `target` (which may be the same
// path), only when every round worked and the result checks out: the signer changed nothing but
// its own fields (SignerKeptThePackage), the closing block verifies with the package's own keys
// and the certificate table is well formed. The copies the signer reads and writes lie beside
// `target` ("NAME.sign-in.exe", "NAME.sign-out.exe", then "NAME.sign-partial"), are created new
// (never through a link) and are removed whatever happens, on an interrupt too. The signer runs
// in `command.workingFolder` and is handed full paths of them there. A signer still
// running after `timeoutSeconds` (0: no limit) is ended with everything it started. Errors are
// ReadFailed, WriteFailed, KeyRejected, Rejected, SignFailed or Interrupted; `target` is then
// untouched.
bool CodeSignPackage(const std::wstring& source, const std::wstring& target,
                     const SignCommand& command, int keyIndex, unsigned timeoutSeconds,
                     PackageSigner& signer, CodeSignOutcome& outcome, PackageError& error,
                     const CodeSignRoundHook& onRound = nullptr);

// True when `output` is `input` as a code signer may return it: the first `contentEnd` bytes
// (the package up to its closing block's end) unchanged but for the PE checksum and the
// certificate-table directory entry, then at most 7 zero bytes of alignment, then a certificate
// table that starts 8-byte aligned and ends the file. Otherwise false with a one-line reason.
bool SignerKeptThePackage(const std::vector<uint8_t>& input, uint32_t contentEnd,
                          const std::vector<uint8_t>& output, std::wstring& reason);

// True when the image's certificate table lies inside the file, starts 8-byte aligned and ends
// the file; otherwise false with `reason`.
bool CertificateTableWellFormed(const std::vector<uint8_t>& bytes, uint32_t& offset,
                                uint32_t& size, std::wstring& reason);
