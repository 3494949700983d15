// Opening the package: authentication of the whole file, the trailer, the directory record and,
// while the check runs, the main program's record.
#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "archive/open_faults_for_testing.h"
#include "archive/read_ahead.h"
#include "archive/sfx_archive.h"
#include "auth/auth.h"
#include "io/package_record.h"

namespace {

constexpr ResultCode kInvalid = kErrInvalidFile;
using package_format::kTrailerMagic;
using package_format::kTrailerMagicSize;
using package_format::kTrailerSize;

// ReadContents' answer when the directory must be read again once the check has passed (a
// value outside every result code's range); Open never returns it.
constexpr ResultCode kReadAfterCheck = 0xFFFFFFFE;

void InjectFault(OpenSide side) {
  if (OpenFaultHook hook = OpenFaultHookSlot()) hook(side);
}

}  // namespace

OpenFaultHook& OpenFaultHookSlot() {
  static OpenFaultHook hook = nullptr;
  return hook;
}

ResultCode SfxArchive::Open(const wchar_t* path, const DsaKeySet& keys, CheckOrder order) {
  // Only a binary signature authenticates: a digest block is an MD5 that anyone can compute
  // (appended after a signed package, it would hand the package over to whoever appended it),
  // and a text signature is never accepted as the closing block of a package. The package ends
  // at the signed-data end. The file is searched once: the check verifies the block found here.
  AuthBlock block;
  if (FindAuthBlock(path, block.payload, &block.signedEnd, &block.kind) != kOk) return kInvalid;
  if (block.kind != AuthBlockKind::BinarySignature) return kInvalid;
  const uint32_t end = block.signedEnd;

  ResultCode check = kResultNotAuthentic;
  std::exception_ptr checkFailure;
  // Set as soon as the check has failed, so that the reading beside it stops at its next step.
  std::atomic<bool> checkFailed{false};
  auto runCheck = [&] {
    try {
      InjectFault(OpenSide::Check);
      check = VerifyAuthBlock(AuthClass::SignatureClass, path, block, nullptr, keys);
    } catch (...) {
      checkFailure = std::current_exception();
    }
    if (checkFailure || check != kOk) checkFailed.store(true);
  };
  std::thread checker;
  if (order == CheckOrder::BesideReading) {
    try {
      checker = std::thread(runCheck);
    } catch (const std::exception&) {
      // No second thread: the check comes first, below.
    }
  }
  if (!checker.joinable()) {
    runCheck();
    if (checkFailure) std::rethrow_exception(checkFailure);
    if (check != kOk) return kInvalid;
    return ReadContents(path, end, nullptr);
  }

  // Here the trailer, the directory and the main record are parsed before the check has
  // passed, where the check-first order parses them only after it. Their readers are built for
  // hostile input (every region is checked against the file, every chunk against its
  // container), what is decoded ahead is bounded by the file's own size and a fixed cap, and
  // nothing read is kept, used or reported unless the check passes.
  ResultCode result = kInvalid;
  std::exception_ptr readFailure;
  try {
    result = ReadContents(path, end, &checkFailed);
  } catch (...) {
    readFailure = std::current_exception();
  }
  checker.join();
  if (checkFailure || check != kOk) Forget();
  if (checkFailure) std::rethrow_exception(checkFailure);
  if (check != kOk) return kInvalid;
  if (readFailure) std::rethrow_exception(readFailure);
  if (result == kReadAfterCheck) {
    Forget();
    return ReadContents(path, end, nullptr);
  }
  return result;
}

ResultCode SfxArchive::ReadContents(const wchar_t* path, uint32_t signedEnd,
                                    const std::atomic<bool>* checkFailed) {
  InjectFault(OpenSide::Reading);
  const bool ahead = checkFailed != nullptr;
  auto stopped = [checkFailed] { return checkFailed != nullptr && checkFailed->load(); };
  entryLimit = SIZE_MAX;
  entryLimitReached = false;
  if (!file.OpenRead(path)) return kErrFileNotFound;
  if (file.GetSize() < signedEnd || signedEnd < kTrailerSize) return kInvalid;

  const uint32_t trailerStart = signedEnd - kTrailerSize;
  if (!SeekToOffset(file, trailerStart)) return kInvalid;
  const uint32_t directoryOffset = ReadU32(file);
  char magic[kTrailerMagicSize];
  uint32_t count = 0;
  if (!file.Read(magic, kTrailerMagicSize, &count) || count != kTrailerMagicSize ||
      std::memcmp(magic, kTrailerMagic, kTrailerMagicSize) != 0) {
    return kInvalid;
  }

  if (directoryOffset >= trailerStart) return kInvalid;
  const uint32_t directoryRegion = trailerStart - directoryOffset;
  if (ahead) {
    if (stopped()) return kInvalid;
    // A header that cannot be peeked at fails the decoding below before it allocates.
    uint32_t claimed = 0;
    if (PeekPackageRecordUnpackedSize(file, directoryOffset, directoryRegion, claimed) &&
        claimed > read_ahead::DecodeLimit(file.GetSize())) {
      return kReadAfterCheck;
    }
  }
  std::unique_ptr<uint8_t[]> directory;
  uint32_t directoryLength = 0;
  if (ReadPackageRecordAt(file, directoryOffset, directoryRegion, directory, directoryLength) !=
      kOk) {
    return kInvalid;
  }
  if (stopped()) return kInvalid;

  if (ahead) entryLimit = read_ahead::EntryLimit(file.GetSize());
  CMFile view;
  view.Open(static_cast<const uint8_t*>(directory.get()), directoryLength);
  const ResultCode result = ParseDirectory(view);
  if (!ahead) return result;
  entryLimit = SIZE_MAX;
  if (entryLimitReached) return kReadAfterCheck;
  directory.reset();
  if (result == 0) DecodeMainAhead(*checkFailed);
  return result;
}

// Any failure here is left for ExtractMain, which decodes the record again and reports it
// exactly as it does when nothing was decoded ahead.
void SfxArchive::DecodeMainAhead(const std::atomic<bool>& checkFailed) {
  uint32_t claimed = 0;
  if (!PeekPackageRecordUnpackedSize(file, mainOffset, mainLength, claimed)) return;
  // A larger program is decoded by ExtractMain, after the check.
  if (claimed > read_ahead::DecodeLimit(file.GetSize()) || checkFailed.load()) return;
  std::unique_ptr<uint8_t[]> decoded;
  uint32_t length = 0;
  if (ReadPackageRecordAt(file, mainOffset, mainLength, decoded, length) != kOk) return;
  decodedMain_ = std::move(decoded);
  decodedMainLength_ = length;
  decodedFromOffset_ = mainOffset;
  decodedFromLength_ = mainLength;
}

void SfxArchive::Forget() {
  file.Close();
  mode = 0;
  mainOffset = 0;
  mainLength = 0;
  packageName.clear();
  commandTemplate.clear();
  std::vector<SfxEntry>().swap(entries);
  decodedMain_.reset();
  decodedMainLength_ = 0;
}
