// Result codes shared by every unit. 0 is success; Win32 error codes pass through unchanged;
// the system's own codes have bit 29 set.
#pragma once
#include <cstdint>

using ResultCode = uint32_t;

constexpr ResultCode kOk = 0;

// Win32 codes the system produces itself.
constexpr ResultCode kErrFileNotFound = 2;       // ERROR_FILE_NOT_FOUND
constexpr ResultCode kErrInvalidHandle = 6;      // ERROR_INVALID_HANDLE: wrong open state
constexpr ResultCode kErrNotEnoughMemory = 8;    // ERROR_NOT_ENOUGH_MEMORY
constexpr ResultCode kErrWriteFault = 29;        // ERROR_WRITE_FAULT: an output cannot be written
constexpr ResultCode kErrReadFault = 30;         // ERROR_READ_FAULT: an input failed or ended early
constexpr ResultCode kErrHandleEof = 38;         // ERROR_HANDLE_EOF: a read stopped at the end
constexpr ResultCode kErrCannotMake = 82;        // ERROR_CANNOT_MAKE
constexpr ResultCode kErrInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
constexpr ResultCode kErrDiskFull = 112;         // ERROR_DISK_FULL
constexpr ResultCode kErrInvalidName = 123;      // ERROR_INVALID_NAME
constexpr ResultCode kErrAlreadyExists = 183;    // ERROR_ALREADY_EXISTS
constexpr ResultCode kErrNotAFolder = 267;       // ERROR_DIRECTORY
constexpr ResultCode kErrFilenameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE
constexpr ResultCode kErrWaitTimeout = 258;      // WAIT_TIMEOUT
constexpr ResultCode kErrInvalidFile = 1006;     // ERROR_FILE_INVALID
constexpr ResultCode kErrCancelled = 1223;       // ERROR_CANCELLED
constexpr ResultCode kErrReparsePoint = 4395;    // ERROR_REPARSE_POINT_ENCOUNTERED: a link

// The system's own codes.
constexpr ResultCode kResultSetupSuccessMsi = 0x20000000;  // counts as success in MSI mode
constexpr ResultCode kResultProductBusy = 0x2000000a;      // the installed product is updating
constexpr ResultCode kResultNotAuthentic = 0x2000000b;
constexpr ResultCode kResultRunAgain = 0x20000010;  // the setup program asks to be run again
constexpr ResultCode kResultBadRecord = 0x20000011; // undecodable record, or digest past the end
// The stock setup's command asked to be run again (0x20000010): the stock setup never passes
// that request on, so the bootstrapper does not run it again by accident.
constexpr ResultCode kResultCommandAskedToRunAgain = 0x20000012;
constexpr ResultCode kResultNoPublisherKeys = 0x20000013;  // a keyless stub, run by itself
// The stock setup refused a user's argument for its script: it holds a character cmd.exe
// interprets even inside quotes (a quote, %, !, CR or LF). Nothing was run.
constexpr ResultCode kResultUnsafeScriptArgument = 0x20000014;

// Results of the run that keep the values installed products and their callers know.
// The hand-off stopped the run (the installed product is busy); the report shows the bridge's
// status.
constexpr ResultCode kResultHandoffStop = 5;
// A directory whose CMDP chunk is not 8 bytes long: it ends the walk at once (-1 as 32 bits).
constexpr ResultCode kResultBadCommandLocation = 0xFFFFFFFF;

// Installer exit codes of MSI mode.
constexpr ResultCode kMsiUserExit = 1602;
constexpr ResultCode kMsiInstallFailure = 1603;
