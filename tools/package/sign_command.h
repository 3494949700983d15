// The code-signing command a release runs (`--sign-command`, the manifest's `sign-command`).
// It is split into a program and its arguments here and run without a shell, so a path can
// never be read as shell syntax. Rules: arguments are separated by spaces or tabs; a run of
// text in double or single quotes belongs to one argument, the quotes removed; there are no
// escapes (a backslash is an ordinary character, as in Windows paths). In every argument
// "{in}" becomes the file to sign and "{out}" the file to write; without "{out}" the command
// signs "{in}" in place (signtool sign). The command runs in `workingFolder`: a manifest's
// folder, so that a relative path among its words (a password file, a certificate) means what
// the manifest's other relative paths mean.
#pragma once
#include <string>
#include <vector>

struct SignCommand {
  std::vector<std::wstring> arguments;  // with the placeholders still in them
  bool writesOut = false;               // some argument holds {out}
  std::wstring workingFolder;           // where it runs; empty: the current folder
};

// False with a one-line `error` for an empty command, an unclosed quote or no {in}.
bool ParseSignCommand(const std::wstring& text, SignCommand& command, std::wstring& error);

// The arguments with {in} and {out} replaced.
std::vector<std::wstring> SubstituteSignPaths(const SignCommand& command, const std::wstring& in,
                                              const std::wstring& out);
