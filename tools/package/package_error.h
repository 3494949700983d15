// How an operation of the package library fails: a kind, which a front end maps to its own
// outcome (sfxpack: the exit code), and a one-line description naming the file and the reason.
#pragma once
#include <string>

enum class PackageErrorKind {
  None,
  Rejected,     // the package does not verify, does not open or has no closing block
  BadRequest,   // the request contradicts itself (standard input named twice as a path list)
  ReadFailed,   // an input file cannot be read, or a path pattern matches nothing
  BadInput,     // an input is refused: entry name, stub, size limit, 8-bit text
  WriteFailed,  // an output file or folder cannot be written
  KeyRejected,  // the key file is unusable or lacks a needed key, or signing with it fails
  SignFailed,   // the code signer fails, resigning fails or the rounds do not settle
  Internal,     // out of memory or a codec failure
  Interrupted,  // stopped on request (an interrupt); nothing was written
};

struct PackageError {
  PackageErrorKind kind = PackageErrorKind::None;
  std::wstring detail;
};
