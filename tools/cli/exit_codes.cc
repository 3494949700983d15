#include "tools/cli/exit_codes.h"

#include "tools/package/interrupt.h"

// An interrupt ends the process from its handler with the library's status; a command that
// stops on the interrupt flag ends with the same code.
static_assert(kExitInterrupted == kInterruptExitStatus, "one code for an interrupted command");

int ExitCodeFor(PackageErrorKind kind) {
  switch (kind) {
    case PackageErrorKind::None:
      return kExitOk;
    case PackageErrorKind::Rejected:
      return kExitRejected;
    case PackageErrorKind::BadRequest:
      return kExitUsage;
    case PackageErrorKind::ReadFailed:
      return kExitReadError;
    case PackageErrorKind::BadInput:
      return kExitBadInput;
    case PackageErrorKind::WriteFailed:
      return kExitWriteError;
    case PackageErrorKind::KeyRejected:
      return kExitKeyError;
    case PackageErrorKind::SignFailed:
      return kExitSignError;
    case PackageErrorKind::Internal:
      return kExitInternal;
    case PackageErrorKind::Interrupted:
      return kExitInterrupted;
  }
  return kExitInternal;
}
