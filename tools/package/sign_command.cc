/*
 * Splits a sign command into arguments on blanks and quotes, then requires that some argument
 * holds {in} and notes whether any holds {out}. SubstituteSignPaths later replaces those
 * placeholders in each argument for a given pair of paths.
 */
#include "tools/package/sign_command.h"

namespace {

constexpr wchar_t kIn[] = L"{in}";
constexpr wchar_t kOut[] = L"{out}";

// One pass, so that a path holding "{out}" or "{in}" is never substituted again.
std::wstring Substitute(const std::wstring& text, const std::wstring& in, const std::wstring& out) {
  const std::wstring inMark = kIn, outMark = kOut;
  std::wstring result;
  for (size_t at = 0; at < text.size();) {
    // {in} is tried before {out} at each position, and the replacement text is appended, never
    // scanned again: "/f{in}.sig" with "a.exe" gives "/fa.exe.sig".
    if (text.compare(at, inMark.size(), inMark) == 0) {
      result += in;
      at += inMark.size();
    } else if (text.compare(at, outMark.size(), outMark) == 0) {
      result += out;
      at += outMark.size();
    } else {
      result += text[at++];
    }
  }
  return result;
}

}  // namespace

bool ParseSignCommand(const std::wstring& text, SignCommand& command, std::wstring& error) {
  command = SignCommand();
  std::wstring current;
  bool inArgument = false;
  wchar_t quote = 0;
  for (wchar_t c : text) {
    if (quote != 0) {
      // Only the quote that opened the run closes it, so the other kind is literal inside: "it's"
      // keeps its apostrophe.
      if (c == quote) {
        quote = 0;
      } else {
        current += c;
      }
    } else if (c == L' ' || c == L'\t') {
      if (inArgument) command.arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else if (c == L'"' || c == L'\'') {
      quote = c;
      inArgument = true;  // "" is an empty argument
    } else {
      current += c;
      inArgument = true;
    }
  }
  // The text ended inside a quote.
  if (quote != 0) {
    error = L"the sign command has an unclosed " + std::wstring(1, quote) + L" quote";
    return false;
  }
  if (inArgument) command.arguments.push_back(current);
  if (command.arguments.empty()) {
    error = L"the sign command is empty";
    return false;
  }
  bool readsIn = false;
  for (const auto& argument : command.arguments) {
    // The search runs on the unquoted arguments, so `{"in"}` counts as {in}.
    readsIn = readsIn || argument.find(kIn) != std::wstring::npos;
    command.writesOut = command.writesOut || argument.find(kOut) != std::wstring::npos;
  }
  if (!readsIn) {
    error = L"the sign command names no {in} (the file to sign)";
    return false;
  }
  return true;
}

std::vector<std::wstring> SubstituteSignPaths(const SignCommand& command, const std::wstring& in,
                                              const std::wstring& out) {
  std::vector<std::wstring> arguments;
  for (const auto& argument : command.arguments) {
    arguments.push_back(Substitute(argument, in, out));
  }
  return arguments;
}
