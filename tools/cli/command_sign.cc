// sfxpack sign: Authenticode and the closing block in one command.
#include "tools/cli/command_sign.h"

#include "tools/cli/command_common.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_writer.h"
#include "tools/package/interrupt.h"
#include "tools/package/text_convert.h"

namespace {

// The name and help text passed to ParseCommand and UsageError for sign.
const CommandInfo kSign = {
    "sign",
    "Usage: sfxpack sign --sign-command COMMAND [--key KEYFILE] [--key-index N]\n"
    "                    [--sign-timeout SECONDS] [--json] FILE\n"
    "\n"
    "Code-signs a package (Authenticode) and keeps its closing block valid: runs COMMAND,\n"
    "renews the closing block over the header the signer changed, and code-signs again until\n"
    "a signing no longer disturbs the block (at most 4 signings). Then checks the closing block\n"
    "with the package's own keys and that the certificate table lies 8-byte aligned at the end\n"
    "of the file, and only then replaces FILE. The signer may change nothing but the PE\n"
    "checksum and the certificate-table entry, and append alignment and its table: any other\n"
    "change is refused (exit code 10) and FILE is left as it was.\n"
    "\n"
    "COMMAND is run without a shell: split at spaces and tabs, \"...\" or '...' keep text\n"
    "together (no escapes; backslashes are ordinary). {in} is the file to sign, {out} the file\n"
    "to write; without {out} the command signs {in} in place (signtool sign).\n"
    "  osslsigncode sign -pkcs12 cert.p12 -readpass pass.txt -in {in} -out {out}\n"
    "\n"
    "Options:\n"
    "  --sign-command CMD    the code-signing command (required)\n"
    "  --key KEYFILE         private key file for the closing block; default: SFXPACK_KEY_FILE\n"
    "  --key-index N         key of the closing signature: 1 (default), 0 or 2\n"
    "  --sign-timeout SECS   end a signing that runs longer (default 300; 0: no limit)\n"
    "  --json                print the outcome as JSON\n"
    "  -q, --quiet           print only errors and warnings (the signer's output only when\n"
    "                        it failed)\n"
    "  -v, --verbose         say each code signing\n"
    "  -h, --help            this text\n"};

}  // namespace

// Unlike resign, the signer is loaded unconditionally, and before the sign command runs. A missing
// or bad key file therefore stops the command before any code signing.
int CodeSignWithOptions(const Console& console, const std::wstring& source,
                        const std::wstring& target, const std::wstring& commandText,
                        const std::wstring& workingFolder, const ParsedOptions& parsed,
                        CodeSignOutcome& outcome) {
  SignCommand command;
  std::wstring reason;
  // A malformed command text is a usage error, reported with ParseSignCommand's own reason.
  if (!ParseSignCommand(commandText, command, reason)) {
    console.Error(reason);
    return kExitUsage;
  }
  command.workingFolder = workingFolder;
  unsigned long keyIndex = 1;
  if (parsed.Has(L"key-index") && !ParseBoundedNumber(parsed.Value(L"key-index"), 0, 2, keyIndex)) {
    console.Error(L"--key-index must be 0, 1 or 2 for a package that is code-signed");
    return kExitUsage;
  }
  unsigned long timeout = kDefaultSignTimeoutSeconds;
  // Accepts 0 to 86400 seconds, where 0 means no limit. Without the option the default constant
  // applies.
  if (parsed.Has(kSignTimeoutOption) &&
      !ParseBoundedNumber(parsed.Value(kSignTimeoutOption), 0, 86400, timeout)) {
    console.Error(L"--sign-timeout must be whole seconds from 0 (no limit) to 86400");
    return kExitUsage;
  }
  std::unique_ptr<KeyFileSigner> signer;
  // The single requested index is the only key LoadSigner prepares.
  const int loaded = LoadSigner(console, parsed, {static_cast<int>(keyIndex)}, signer);
  if (loaded != kExitOk) return loaded;
  PackageError error;
  // Called once per signing round. It goes through Step, so it appears only with -v and not when
  // quiet.
  const auto onRound = [&console, &command](int round) {
    console.Step("code signing " + std::to_string(round) + ": " + WideToUtf8(command.arguments[0]) +
                 (command.workingFolder.empty() ? std::string()
                                                : " in " + WideToUtf8(command.workingFolder)));
  };
  const bool signedOk = CodeSignPackage(source, target, command, static_cast<int>(keyIndex),
                                        static_cast<unsigned>(timeout), *signer, outcome, error,
                                        onRound);
  // The signer's own words, kept while it ran: a quiet log shows them only when they explain
  // a failure.
  std::string said = outcome.signerOutput;
  // A trailing newline is added so the next "sfxpack:" line starts on a line of its own.
  if (!said.empty() && said.back() != '\n') said += '\n';
  if (!signedOk) {
    // console.err is used directly, not Error or Note, so the signer's text appears unprefixed and
    // even when quiet.
    if (!said.empty()) console.err(said);
    // The caller says what an interrupt removed (Windows; on POSIX the handler has said it).
    if (error.kind == PackageErrorKind::Interrupted) return ExitCodeFor(error.kind);
    return ReportError(console, error);
  }
  // After a success the signer's output is shown only when not quiet.
  if (!console.quiet && !said.empty()) console.err(said);
  return kExitOk;
}

int RunSignCommand(const std::vector<std::wstring>& arguments, Console& console) {
  ParsedOptions parsed;
  int exitCode = 0;
  if (!ParseCommand(kSign, arguments,
                    {{L"sign-command", 0, true}, {L"key", 0, true}, {L"key-index", 0, true},
                     {kSignTimeoutOption, 0, true}, {L"verbose", L'v', false}},
                    console, parsed, exitCode)) {
    return exitCode;
  }
  // Set before any signing so the per-round Step lines appear.
  console.verbose = parsed.Has(L"verbose");
  if (parsed.positional.size() != 1) {
    return UsageError(console, kSign, parsed.positional.empty() ? L"missing FILE"
                                                                : L"too many arguments");
  }
  // Checked after the FILE count, so a missing FILE is reported first.
  if (!parsed.Has(L"sign-command")) return UsageError(console, kSign, L"missing --sign-command");
  const std::wstring path = parsed.positional[0];
  CodeSignOutcome outcome;
  // Registered before signing starts so an interrupt at any point carries the note.
  SetInterruptNote("; " + WideToUtf8(path) + " left as it was");
  // Source and target are the same path, so signing works in place. The empty working folder keeps
  // the current one.
  exitCode = CodeSignWithOptions(console, path, path, parsed.Value(L"sign-command"), L"", parsed,
                                 outcome);
  if (exitCode == kExitInterrupted) {
    console.Error(L"interrupted: removed the signing copies; " + path + L" left as it was");
  }
  if (exitCode != kExitOk) return exitCode;
  if (parsed.Has(L"json")) {
    JsonWriter writer;
    writer.BeginObject()
        .String("file", WideToUtf8(path))
        .Number("rounds", outcome.rounds)
        .Number("closingKey", outcome.verifiedKey)
        .BeginObject("authenticode")
        .Number("tableOffset", outcome.tableOffset)
        .Number("tableSize", outcome.tableSize)
        .EndObject()
        .EndObject();
    // PrintResult is not gated by quiet, so the JSON appears even with -q.
    console.PrintResult(writer.Text());
  } else {
    console.Print("signed " + WideToUtf8(path) + " in " + std::to_string(outcome.rounds) +
                  " code signings; closing block verified with key " +
                  std::to_string(outcome.verifiedKey) + "\n");
  }
  return kExitOk;
}
