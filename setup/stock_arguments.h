// What sfxsetup.exe reads from its command line (setup/stock_template.h gives the layout).
// Portable: no Windows header, tested natively from tables.
#pragma once
#include "base/result_codes.h"
#include <cstdint>
#include <string>
#include <vector>

#include "sfxentry/folder_path.h"

struct StockSetupArguments {
  std::wstring workspace;             // the folder the entries were written to
  bool hasEntryList = false;          // the template lists the entries (/entries): a package
                                      // without a layout
  std::vector<std::wstring> entries;  // their names, as the package's template lists them
  std::wstring target;                // where they are installed; the user's /target when the
                                      // package names none
  std::wstring command;               // empty: extract only
  std::wstring userArguments;         // the user's own arguments, as typed
  bool quiet = false;                 // the user's arguments hold "/silent" or "/verysilent"
};

// Reads the whole command line (program name first). False with a one-line reason when the
// template's own part is missing or malformed (the package was not made for the stock setup).
bool ParseStockSetupCommandLine(const std::wstring& commandLine, StockSetupArguments& arguments,
                                std::wstring& reason);

// The next argument from `position` by the C runtime's rules (quotes, backslashes before
// quotes); `position` moves past it. False at the end of the text.
bool NextArgument(const std::wstring& text, size_t& position, std::wstring& argument);

// How the command's program is started: directly, or by cmd.exe for a .cmd or .bat script
// (by its name's extension, in any case).
enum class CommandKind { kProgram, kScript };
CommandKind KindOfCommand(const std::wstring& program);

// The user's text split into arguments by the command-line rules (NextArgument) and quoted
// again for `kind`, so that it reaches the command as arguments and never as shell syntax:
// for a program by the rules CommandLineToArgvW reads; for a script each argument enclosed in
// quotes (inside which cmd takes & | < > ^ ( ) literally) unless it holds only characters cmd
// never interprets. `quoted` receives the arguments, each preceded by a space. False, with the
// offending argument in `refused`, when a script argument holds a character cmd interprets
// even inside quotes: a quote, '%', '!', CR or LF.
bool QuoteUserArguments(const std::wstring& userText, CommandKind kind, std::wstring& quoted,
                        std::wstring& refused);

// True when `text` means to cmd, inside double quotes, what it says: no quote, '%', '!', CR or
// LF. The script's own path must be, as its target folder may come from the environment.
bool SafeInsideScriptQuotes(const std::wstring& text);

// The command line that runs `script` with cmd.exe at `shell`: no AutoRun commands (/d), no
// delayed expansion (/v:off), and only the outer pair of quotes stripped (/s):
//   "SHELL" /d /v:off /s /c ""SCRIPT"TAIL"
// `tail` is the package's own arguments followed by the quoted user arguments.
std::wstring ScriptCommandLine(const std::wstring& shell, const std::wstring& script,
                               const std::wstring& tail);

// The stock setup's exit code for a command's: passed on, except the bootstrapper's "run me
// again" code (0x20000010), which the command cannot have meant for the bootstrapper; it
// becomes kResultCommandAskedToRunAgain (base/result_codes.h).
uint32_t SetupExitForCommand(uint32_t commandExitCode);
