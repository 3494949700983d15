// The stock setup program's command-line template: sfxpack writes it into the package's signed
// directory, and sfxsetup.exe reads back what the bootstrapper made of it. One copy for both.
//
//   /sfxstorage "%TMPPATH%" /entries "NAME|NAME|..." [/target "DIR"] [/run "COMMAND"] -- %CMDLINE%
//
// followed by what the bootstrapper appends: ` /srcpath "SRC" /sfxname "NAME"`. Values are
// quoted by the rules the C runtime and CommandLineToArgvW read. Entry names cannot hold `|` or
// `"` (they are bare file names), so the list needs no escaping. Everything after `--` up to the
// bootstrapper's suffix is the user's own arguments, passed on unchanged.
#pragma once
#include <string>
#include <vector>

#include "base/text_helpers.h"

namespace stock_setup {

constexpr wchar_t kProgramFileName[] = L"sfxsetup.exe";

constexpr wchar_t kWorkspaceSwitch[] = L"/sfxstorage";
constexpr wchar_t kEntriesSwitch[] = L"/entries";
constexpr wchar_t kTargetSwitch[] = L"/target";
constexpr wchar_t kRunSwitch[] = L"/run";
constexpr wchar_t kUserArgumentsMarker[] = L"--";
constexpr wchar_t kEntrySeparator = L'|';
// What the bootstrapper appends after the template.
constexpr wchar_t kBootstrapperSuffix[] = L" /srcpath \"";

// The bootstrapper's placeholders; an entry name holding one would be rewritten.
constexpr const wchar_t* kPlaceholders[] = {L"%TMPPATH%", L"%CMDLINE%", L"%SRCPATH%",
                                            L"%SFXNAME%"};

inline std::wstring QuoteArgument(const std::wstring& value) {
  return QuoteCommandLineArgument(value, false);
}

// The template for these entries (the stock setup's own entry left out), target folder (empty:
// the user names it) and command (empty: extract only).
inline std::wstring MakeTemplate(const std::vector<std::wstring>& entryNames,
                                 const std::wstring& target, const std::wstring& command) {
  std::wstring list;
  for (const std::wstring& name : entryNames) {
    if (!list.empty()) list += kEntrySeparator;
    list += name;
  }
  std::wstring text = std::wstring(kWorkspaceSwitch) + L" \"%TMPPATH%\" " + kEntriesSwitch +
                      L" " + QuoteArgument(list);
  if (!target.empty()) text += std::wstring(L" ") + kTargetSwitch + L" " + QuoteArgument(target);
  if (!command.empty()) text += std::wstring(L" ") + kRunSwitch + L" " + QuoteArgument(command);
  return text + L" " + kUserArgumentsMarker + L" %CMDLINE%";
}

// The template of a package whose files a layout lists (archive/tree_layout.h): the stock setup
// reads the files from the layout entry in its workspace, so no file is named here.
//   /sfxstorage "%TMPPATH%" [/target "DIR"] [/run "COMMAND"] -- %CMDLINE%
inline std::wstring MakeLayoutTemplate(const std::wstring& target, const std::wstring& command) {
  std::wstring text = std::wstring(kWorkspaceSwitch) + L" \"%TMPPATH%\"";
  if (!target.empty()) text += std::wstring(L" ") + kTargetSwitch + L" " + QuoteArgument(target);
  if (!command.empty()) text += std::wstring(L" ") + kRunSwitch + L" " + QuoteArgument(command);
  return text + L" " + kUserArgumentsMarker + L" %CMDLINE%";
}

}  // namespace stock_setup
