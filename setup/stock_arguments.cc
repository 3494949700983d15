#include "setup/stock_arguments.h"

#include "base/result_codes.h"
#include "setup/stock_template.h"

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

void SkipSpaces(const std::wstring& text, size_t& position) {
  while (position < text.size() && IsSpace(text[position])) ++position;
}

std::vector<std::wstring> SplitEntries(const std::wstring& list) {
  std::vector<std::wstring> names;
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    const size_t end = list.find(stock_setup::kEntrySeparator, start);
    names.push_back(list.substr(start, end == std::wstring::npos ? std::wstring::npos
                                                                  : end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return names;
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix) {
  const std::wstring tail(suffix);
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    wchar_t c = text[text.size() - tail.size() + i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// Characters cmd.exe gives a meaning to even inside double quotes: a quote ends the quoting,
// '%' and '!' expand variables, CR and LF end the command.
bool InterpretedInsideQuotes(wchar_t c) {
  return c == L'"' || c == L'%' || c == L'!' || c == L'\r' || c == L'\n';
}

// Characters that mean nothing to cmd.exe anywhere, so an argument of only these needs no
// quotes (a script comparing "%1" with "/silent" still sees it as typed).
bool PlainForCmd(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         std::wstring(L"-_./\\:+#~@$").find(c) != std::wstring::npos;
}

std::wstring QuoteForScript(const std::wstring& argument) {
  bool plain = !argument.empty();
  for (wchar_t c : argument) plain = plain && PlainForCmd(c);
  return plain ? argument : L"\"" + argument + L"\"";
}

// The user's /target, when the package names none.
std::wstring UserTarget(const std::wstring& userArguments) {
  size_t position = 0;
  std::wstring argument;
  while (NextArgument(userArguments, position, argument)) {
    if (argument == stock_setup::kTargetSwitch &&
        NextArgument(userArguments, position, argument)) {
      return argument;
    }
  }
  return std::wstring();
}

}  // namespace

bool NextArgument(const std::wstring& text, size_t& position, std::wstring& argument) {
  SkipSpaces(text, position);
  if (position >= text.size()) return false;
  argument.clear();
  bool quoted = false;
  while (position < text.size() && (quoted || !IsSpace(text[position]))) {
    size_t backslashes = 0;
    while (position < text.size() && text[position] == L'\\') {
      ++backslashes;
      ++position;
    }
    if (position < text.size() && text[position] == L'"') {
      argument.append(backslashes / 2, L'\\');
      if (backslashes % 2 == 1) {
        argument += L'"';
      } else if (quoted && position + 1 < text.size() && text[position + 1] == L'"') {
        argument += L'"';  // "" inside quotes is a quote, as the C runtime reads it
        ++position;
      } else {
        quoted = !quoted;
      }
      ++position;
      continue;
    }
    argument.append(backslashes, L'\\');
    if (backslashes == 0 && position < text.size()) argument += text[position++];
  }
  return true;
}

bool ParseStockSetupCommandLine(const std::wstring& commandLine, StockSetupArguments& arguments,
                                std::wstring& reason) {
  StockSetupArguments parsed;
  size_t position = 0;
  std::wstring argument;
  NextArgument(commandLine, position, argument);  // the program's own path
  bool marker = false;
  bool entries = false;
  while (!marker && NextArgument(commandLine, position, argument)) {
    if (argument == stock_setup::kUserArgumentsMarker) {
      marker = true;
      break;
    }
    std::wstring value;
    if (!NextArgument(commandLine, position, value)) {
      reason = L"'" + argument + L"' has no value";
      return false;
    }
    if (argument == stock_setup::kWorkspaceSwitch) {
      parsed.workspace = value;
    } else if (argument == stock_setup::kEntriesSwitch) {
      parsed.entries = SplitEntries(value);
      entries = true;
    } else if (argument == stock_setup::kTargetSwitch) {
      parsed.target = value;
    } else if (argument == stock_setup::kRunSwitch) {
      parsed.command = value;
    } else {
      reason = L"unknown switch '" + argument + L"' before '--'";
      return false;
    }
  }
  parsed.hasEntryList = entries;
  if (!marker || parsed.workspace.empty()) {
    reason = L"the command line does not come from the stock setup's template (sfxpack build "
             L"without --setup)";
    return false;
  }
  // The user's arguments run to the bootstrapper's suffix (its last occurrence: the user may
  // type anything, the suffix comes last).
  size_t end = commandLine.rfind(stock_setup::kBootstrapperSuffix);
  if (end == std::wstring::npos || end < position) end = commandLine.size();
  SkipSpaces(commandLine, position);
  parsed.userArguments = commandLine.substr(position, end > position ? end - position : 0);
  while (!parsed.userArguments.empty() && IsSpace(parsed.userArguments.back())) {
    parsed.userArguments.pop_back();
  }
  parsed.quiet = parsed.userArguments.find(L"/silent") != std::wstring::npos ||
                 parsed.userArguments.find(L"/verysilent") != std::wstring::npos;
  if (parsed.target.empty()) parsed.target = UserTarget(parsed.userArguments);
  if (parsed.target.empty()) {
    reason = L"no target folder: give one with /target \"FOLDER\"";
    return false;
  }
  arguments = std::move(parsed);
  return true;
}

CommandKind KindOfCommand(const std::wstring& program) {
  return EndsWithNoCase(program, L".cmd") || EndsWithNoCase(program, L".bat")
             ? CommandKind::kScript
             : CommandKind::kProgram;
}

bool QuoteUserArguments(const std::wstring& userText, CommandKind kind, std::wstring& quoted,
                        std::wstring& refused) {
  std::wstring result;
  size_t position = 0;
  std::wstring argument;
  while (NextArgument(userText, position, argument)) {
    if (kind == CommandKind::kProgram) {
      result += L" " + QuoteCommandLineArgument(argument, true);
      continue;
    }
    if (!SafeInsideScriptQuotes(argument)) {
      refused = argument;
      return false;
    }
    result += L" " + QuoteForScript(argument);
  }
  quoted = std::move(result);
  return true;
}

bool SafeInsideScriptQuotes(const std::wstring& text) {
  for (wchar_t c : text) {
    if (InterpretedInsideQuotes(c)) return false;
  }
  return true;
}

std::wstring ScriptCommandLine(const std::wstring& shell, const std::wstring& script,
                               const std::wstring& tail) {
  return L"\"" + shell + L"\" /d /v:off /s /c \"\"" + script + L"\"" + tail + L"\"";
}

uint32_t SetupExitForCommand(uint32_t commandExitCode) {
  return commandExitCode == kResultRunAgain ? kResultCommandAskedToRunAgain : commandExitCode;
}
