// The stock setup's command line over arbitrary text. Besides the sanitizers' checks:
// - the argument splitter always moves forward and ends;
// - any arguments, quoted and joined, read back as the same arguments;
// - a template made for fuzzed entries, target and command, expanded the way the bootstrapper
//   expands it with fuzzed user arguments, reads back as what it was made from.
//
// Input: bytes widened one by one to UTF-16 code units, except that 0xFF and the two bytes
// after it give one code unit (little-endian), so that any unit is reachable while the seeds
// stay readable text. NUL code units separate the fields of the round trips.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "driver/run_rules.h"
#include "setup/stock_arguments.h"
#include "setup/stock_template.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::wstring Widen(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && size - i > 2) {
      text += static_cast<wchar_t>(data[i + 1] | data[i + 2] << 8);
      i += 2;
    } else {
      text += static_cast<wchar_t>(data[i]);
    }
  }
  return text;
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::wstring::npos ? end : end - start));
    if (end == std::wstring::npos) return parts;
    start = end + 1;
  }
}

// Every argument of `text`; the position must advance with each one.
std::vector<std::wstring> AllArguments(const std::wstring& text) {
  std::vector<std::wstring> arguments;
  size_t position = 0;
  std::wstring argument;
  for (;;) {
    const size_t before = position;
    if (!NextArgument(text, position, argument)) break;
    Check(position > before && position <= text.size());
    arguments.push_back(argument);
  }
  return arguments;
}

void CheckQuotedRoundTrip(const std::vector<std::wstring>& arguments, bool onlyWhenNeeded) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    if (!line.empty()) line += L' ';
    line += QuoteCommandLineArgument(argument, onlyWhenNeeded);
  }
  Check(AllArguments(line) == arguments);
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring TrimBlanks(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// What sfxpack refuses before it writes a template: an empty entry name, one holding the list
// separator or a quote, and a placeholder anywhere in the values the bootstrapper rewrites.
bool TemplateValuesAllowed(const std::vector<std::wstring>& entries, const std::wstring& target,
                           const std::wstring& command) {
  for (const std::wstring& name : entries) {
    if (name.empty() || name.find_first_of(L"|\"%") != std::wstring::npos) return false;
  }
  return target.find(L'%') == std::wstring::npos && command.find(L'%') == std::wstring::npos;
}

// Fields: entries ('|' between names), target, command, the user's arguments.
void CheckTemplateRoundTrip(const std::vector<std::wstring>& fields) {
  if (fields.size() != 4) return;
  const std::vector<std::wstring> entries =
      fields[0].empty() ? std::vector<std::wstring>() : Split(fields[0], stock_setup::kEntrySeparator);
  const std::wstring& target = fields[1];
  const std::wstring& command = fields[2];
  const std::wstring& user = fields[3];
  if (target.empty() || !TemplateValuesAllowed(entries, target, command)) return;

  const std::wstring workspace = L"C:\\Temp\\_zk_sfx.tm~a01234";
  const std::wstring line =
      L"\"" + workspace + L"\\orvane.setup\" " +
      BuildSetupCommandLine(stock_setup::MakeTemplate(entries, target, command),
                            L"Demo Product", L"C:\\Downloads", workspace, user);
  StockSetupArguments read;
  std::wstring reason;
  Check(ParseStockSetupCommandLine(line, read, reason));
  Check(read.workspace == workspace);
  Check(read.entries == entries);
  Check(read.target == target);
  Check(read.command == command);
  Check(read.userArguments == TrimBlanks(user));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::wstring text = Widen(data, size);

  StockSetupArguments arguments;
  std::wstring reason;
  if (ParseStockSetupCommandLine(text, arguments, reason)) {
    Check(!arguments.workspace.empty() && !arguments.target.empty());
    Check(arguments.userArguments.size() <= text.size());
  } else {
    Check(!reason.empty());
  }

  const std::vector<std::wstring> read = AllArguments(text);
  CheckQuotedRoundTrip(read, false);
  CheckQuotedRoundTrip(read, true);

  const std::vector<std::wstring> fields = Split(text, L'\0');
  CheckQuotedRoundTrip(fields, false);
  CheckQuotedRoundTrip(fields, true);
  CheckTemplateRoundTrip(fields);
  return 0;
}
