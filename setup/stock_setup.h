// sfxsetup.exe, the stock setup program: installs the package's files from the workspace into
// the target folder with sfxentry and runs the package's command there, passing its exit code on
// (setup/stock_arguments.h maps the one code the bootstrapper would take as "run me again"). A
// package built from folders carries a layout entry: it is checked with the built-in key 0, and
// its tree installed (sfxentry/tree_install.h: each file's SHA-256 checked before it takes its
// name). A package whose template lists its entries has each one decoded and re-checked with
// key 0.
#pragma once
#include <cstdint>

// The whole run for this command line; the process's exit code. Failures are shown in a
// message box unless the user's arguments ask for quiet: 87 for a command line not made from
// the stock template or a target that is not a full path, 0x20000014 for a user's argument a
// script's interpreter would act on (checked before anything is written), 4395 for a target
// folder that is, or is reached through, a link or junction (or a folder of the tree inside it
// that is one), 123 for an entry name that is not bare, 2 for an entry (or the layout) missing
// from the workspace, 1006 for an entry or layout that does not decode or verify, a file whose
// SHA-256 does not match (nothing of it stays in the target), or an installed program that
// changed before its start, 8 without memory, 29 when a file cannot be written, a Win32 code
// when the target folder or a folder of the tree cannot be made or the command cannot be
// started.
//
// The target folder and the folders above it are held from the volume root down for the whole
// run; every file is written into it through the held folder (never through a link); the
// command's program, when it is an installed file, is held against writes, renames and deletion
// and compared (size and SHA-256) with what was installed before it starts, until it has ended.
uint32_t RunStockSetup(const wchar_t* commandLine);

