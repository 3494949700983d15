// The process exit codes of sfxpack. Every command ends with exactly one of them; the manual
// (docs/sfxpack.md) lists them with the situations that produce them.
#pragma once
#include "tools/package/package_error.h"

enum ExitCode : int {
  kExitOk = 0,
  kExitRejected = 1,    // the package does not verify, does not open or does not extract
  kExitUsage = 2,       // unknown command or option, a missing or malformed argument
  kExitReadError = 3,   // an input file cannot be read
  kExitBadInput = 4,    // an input is refused: entry name, stub, size limit, 8-bit text
  kExitWriteError = 5,  // an output file or folder cannot be written
  kExitKeyError = 6,    // the key file is missing, malformed or lacks a needed private key
  kExitSignaturesDiffer = 7,  // compare: the packages differ only inside their signature blocks
  kExitPackagesDiffer = 8,    // compare: the packages differ outside their signature blocks
  kExitSignError = 10,  // the code signer fails, resigning fails or the rounds do not settle
  kExitInternal = 9,    // out of memory or a codec failure
  kExitInterrupted = 130,  // SIGINT, SIGTERM or Ctrl-C during a build (128 + SIGINT)
};

// The exit code a failure of the package library ends a command with.
int ExitCodeFor(PackageErrorKind kind);
