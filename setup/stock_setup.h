// sfxsetup.exe, the stock setup program: decodes the package's entries from the workspace into
// the target folder with sfxentry (each one re-checked with the built-in key 0) and runs the
// package's command there, passing its exit code on (setup/stock_arguments.h maps the one code
// the bootstrapper would take as "run me again").
#pragma once
#include <cstdint>

// The whole run for this command line; the process's exit code. Failures are shown in a
// message box unless the user's arguments ask for quiet: 87 for a command line not made from
// the stock template or a target that is not a full path, 0x20000014 for a user's argument a
// script's interpreter would act on (checked before anything is written), 4395 for a target
// folder that is, or is reached through, a link or junction, 123 for an entry name that is not
// bare, 2 for an entry missing from the workspace, 1006 for an entry that does not decode or
// verify, or for an installed program that changed before its start, 8 without memory, 29 when
// a decoded file cannot be written, a Win32 code when the target folder cannot be made or the
// command cannot be started.
//
// The target folder and the folders above it are held from the volume root down for the whole
// run; every entry is written into it through the held folder (never through a link); the
// command's program, when it is an entry, is held against writes, renames and deletion and
// compared with what was decoded before it starts, until it has ended.
uint32_t RunStockSetup(const wchar_t* commandLine);

