// The package appended to the executable: authentication, trailer, directory and extraction.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/package_format.h"
#include "auth/dsa_keys.h"
#include "io/folder.h"
#include "io/gen_file.h"
#include "base/result_codes.h"

// One row of the entry table.
struct SfxEntry {
  std::wstring name;   // a bare file name
  uint32_t offset = 0; // absolute offset of the entry's bytes in the executable
  uint32_t length = 0;
  int64_t time = 0;    // seconds since 1970-01-01 00:00 UTC
};

class SfxArchive {
 public:
  SfxArchive() = default;
  SfxArchive(const SfxArchive&) = delete;
  SfxArchive& operator=(const SfxArchive&) = delete;

  // How authentication and reading are ordered. Both give the same result for every file.
  enum class CheckOrder {
    // The signed range's digest is computed on a second thread while this one reads the trailer
    // and the directory and decodes the main program into memory (for ExtractMain); nothing
    // read is kept or used unless the check passes. Ahead of the check a record is decoded
    // only when it claims at most the file's own size and 64 MiB, and the walk keeps only as
    // many entries as the file could store (archive/read_ahead.h); a larger directory is read
    // after the check, a larger main program by ExtractMain. The reading stops at its next
    // step once the check has failed.
    BesideReading,
    // The check first, then the reading; the main program is decoded by ExtractMain. For
    // callers that may not need the main program.
    CheckFirst,
  };
  // Either way the check and the reading open the file separately: the caller holds it against
  // writes (the bootstrapper does) when a change in between must be ruled out.

  // Authenticates the file, reads the trailer and the directory. 0; 2 when the file cannot be
  // opened; 87 for a missing or wrong MODE; 1006 for anything not authentic or malformed;
  // kResultBadCommandLocation for a CMDP chunk whose length is not 8. When authentication
  // fails the result is 1006 whatever the reading found, the object is left as it was
  // constructed (file closed, no entries) and an exception from the reading is not passed on.
  // After a passing check, whatever was read before a failure stays in the object.
  // `keys`: the set the package must verify with (by default this executable's own).
  ResultCode Open(const wchar_t* path, const DsaKeySet& keys = EmbeddedKeySet(),
                  CheckOrder order = CheckOrder::BesideReading);

  // Decodes the main setup program's record into the file `name` of `folder` (created there,
  // or an existing plain file overwritten; never through a link): 0; 1006 when the record is
  // unreadable or undecodable, or its region runs more than the file's own length past its
  // end (refused before anything is allocated); the Win32 code of a failed creation or write
  // (112: disk full), and then no partial file is left.
  ResultCode ExtractMain(CFolder& folder, const std::wstring& name);

  // Writes every entry verbatim into `folder`, with its file time, and advances the progress
  // bar by each chunk written (an entry's advances add up to its length; an empty entry
  // advances by 0); the bar's total is set first. Every file is created relative
  // to the held folder and never through a link. Stops at the first failure: the entries
  // before it stay, the failing one leaves no partial file, the later ones are not written.
  // 0; 8 without memory; 123 for an entry name that is not a bare file name (refused before
  // anything is written for it); 1006 for an entry offset beyond the 2 GiB positions or a
  // region running more than the file's own length past its end; else the Win32 code of a
  // failed creation or write (112: disk full). An entry reaching a little past the end of the
  // file is written at its full length, zero-filled.
  ResultCode ExtractAll(CFolder& folder);
  ResultCode ExtractEntry(const SfxEntry& entry, CFolder& folder);

  // The chunk walks over the decoded directory (exposed for tests and the fuzzer). A chunk
  // whose body runs past the end of what is walked is not used and ends that walk; later
  // chunks replace what earlier ones set; LIST chunks append to one table.
  // ParseDirectory: kResultBadCommandLocation at once for a bad CMDP; after the whole walk 87
  // for a missing or wrong MODE; else the first failing LIST's result. ParseFileList: stops at the first malformed
  // FILE and returns its result. ParseFileRecord: 1006 without adding the entry when it has
  // no PTRL or a PTRL that is not 12 bytes long, or when the table already holds entryLimit
  // entries (then entryLimitReached is set too).
  ResultCode ParseDirectory(CGenFile& directory);
  ResultCode ParseFileList(CGenFile& list);
  ResultCode ParseFileRecord(CGenFile& record);

  int32_t mode = 0;  // 0 = extract, the only mode
  uint32_t mainOffset = 0;
  uint32_t mainLength = 0;
  CUFile file;
  std::wstring packageName;
  std::wstring commandTemplate;
  std::vector<SfxEntry> entries;
  // The most entries the walks keep; Open sets it to what the file's size allows while it
  // reads before the check has passed (read_ahead.h), and lifts it after.
  size_t entryLimit = SIZE_MAX;
  bool entryLimitReached = false;

 private:
  // Reads the trailer and the directory; `checkFailed` is null once the check has passed.
  // Otherwise the check is still running: every decoding is bounded (read_ahead.h), the main
  // program is decoded ahead, the reading stops at its next step once `checkFailed` is set,
  // and kReadAfterCheck says that the directory must be read again after the check.
  ResultCode ReadContents(const wchar_t* path, uint32_t signedEnd,
                          const std::atomic<bool>* checkFailed);
  void DecodeMainAhead(const std::atomic<bool>& checkFailed);
  void Forget();

  // The main program decoded while the check ran, with the region it came from; written by
  // ExtractMain while mainOffset and mainLength still name that region, then released.
  std::unique_ptr<uint8_t[]> decodedMain_;
  uint32_t decodedMainLength_ = 0;
  uint32_t decodedFromOffset_ = 0;
  uint32_t decodedFromLength_ = 0;
};

// True for a name that may be written into the workspace: not empty, not "." or "..", without
// "\\", "/" or ":", not ending with a dot or a space, and not a Windows device name in any letter
// case, with or without an extension (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9 and
// COM/LPT with a superscript 1, 2 or 3). When false and `why` is given, it points at a static
// text that completes "entry name 'x' ..." ("is a Windows device name").
bool IsBareFileName(const std::wstring& name, const wchar_t** why = nullptr);
