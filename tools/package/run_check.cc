/*
 * Checks a package's --run command and --target folder before the build writes anything.
 * CheckRunProgram takes the command's first word, folds its case and slashes, and tests it against
 * these rules in order: forbidden characters in a script, a packed file, a variable or full path,
 * a relative path, a foreign extension, a known system program; anything left is uncertain.
 * CheckTargetFolder accepts an empty target, a variable, a drive path or a share.
 */
#include "tools/package/run_check.h"

#include <cwctype>

#include "tools/package/text_convert.h"

namespace {

// Windows' own programs a setup command commonly runs: taken without a warning.
const wchar_t* const kSystemPrograms[] = {
    L"cmd",      L"msiexec", L"powershell", L"rundll32", L"regsvr32", L"reg",
    L"sc",       L"wscript", L"cscript",    L"schtasks", L"icacls",   L"robocopy",
    L"xcopy",    L"netsh",   L"dism",       L"pnputil",  L"taskkill", L"explorer"};

std::wstring Folded(std::wstring text) {
  for (wchar_t& c : text) {
    // Lowercases the text and turns '/' into '\', so "Tools/Setup.EXE" and "tools\setup.exe"
    // compare equal.
    c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  }
  return text;
}

// The first word as the stock setup reads it: a double-quoted part keeps spaces together.
std::wstring FirstWord(const std::wstring& command) {
  // Leading blanks are skipped and quotes toggle and are dropped: `"C:\Program Files\x.exe" /q`
  // gives `C:\Program Files\x.exe`. An unclosed quote runs to the end.
  size_t at = command.find_first_not_of(L" \t");
  std::wstring word;
  bool quoted = false;
  for (; at != std::wstring::npos && at < command.size(); ++at) {
    const wchar_t c = command[at];
    if (c == L'"') {
      quoted = !quoted;
    } else if (!quoted && (c == L' ' || c == L'\t')) {
      break;
    } else {
      word += c;
    }
  }
  return word;
}

// The extension of the last component, lower case, with its dot; empty when none.
std::wstring Extension(const std::wstring& folded) {
  // Whichever of dot and backslash comes last decides: "tools\setup.exe" gives ".exe", while
  // "a.d\setup" gives "" because a backslash follows the dot.
  const size_t dot = folded.find_last_of(L".\\");
  return dot == std::wstring::npos || folded[dot] != L'.' ? std::wstring() : folded.substr(dot);
}

bool IsFullPath(const std::wstring& path) {
  // Accepts a drive letter followed by a separator, or a leading separator; "C:foo" does not
  // count.
  return (path.size() >= 3 && std::iswalpha(static_cast<wint_t>(path[0])) && path[1] == L':' &&
          (path[2] == L'\\' || path[2] == L'/')) ||
         (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

}  // namespace

RunProgramCheck CheckRunProgram(const std::wstring& command,
                                const std::vector<std::string>& packedPaths) {
  RunProgramCheck check;
  check.program = FirstWord(command);
  const std::wstring folded = Folded(check.program);
  const std::wstring extension = Extension(folded);
  const bool script = extension == L".cmd" || extension == L".bat";
  if (check.program.empty()) {
    check.reason = L"--run names no program";
    return check;
  }
  // This runs before the packed-file match, so such a script is refused even when it is packed.
  if (script && check.program.find_first_of(L"\"%!") != std::wstring::npos) {
    check.reason = L"--run's script '" + check.program + L"' holds \", % or !, which the stock "
                   L"setup never hands to the command interpreter";
    return check;
  }
  for (const std::string& path : packedPaths) {
    if (Folded(Utf8ToWide(path)) == folded) {
      check.verdict = RunProgramVerdict::kPacked;
      return check;
    }
  }
  // `folded` is not empty here, because an empty program returned above.
  if (folded[0] == L'%' || IsFullPath(folded)) {
    check.verdict = RunProgramVerdict::kSystem;
    return check;
  }
  // Only reached after the packed and full-path checks, so any backslash here means a relative
  // path to a file that is not packed.
  if (folded.find(L'\\') != std::wstring::npos) {
    check.reason = L"--run's program '" + check.program + L"' is not one of the packed files";
    return check;
  }
  if (!extension.empty() && extension != L".exe" && extension != L".com") {
    check.reason = L"--run's program '" + check.program + L"' is not one of the packed files "
                   L"(pack it, or name a program the system holds)";
    return check;
  }
  // "msiexec.exe" yields the stem "msiexec", so a name with or without .exe or .com matches the
  // list.
  const std::wstring stem = extension.empty() ? folded : folded.substr(0, folded.size() - extension.size());
  for (const wchar_t* known : kSystemPrograms) {
    if (stem == known) {
      check.verdict = RunProgramVerdict::kSystem;
      return check;
    }
  }
  check.verdict = RunProgramVerdict::kUncertain;
  check.reason = L"--run's program '" + check.program + L"' is not one of the packed files; "
                 L"the installing system must find it";
  return check;
}

bool CheckTargetFolder(const std::wstring& target, std::wstring& reason) {
  // An empty target leaves the choice to the user's /target.
  if (target.empty() || target[0] == L'%') return true;
  const bool drive = target.size() >= 3 && std::iswalpha(static_cast<wint_t>(target[0])) &&
                     target[1] == L':' && (target[2] == L'\\' || target[2] == L'/');
  // A share needs two leading separators; a single leading separator, which IsFullPath accepts for
  // --run, is refused here.
  const bool share = target.size() >= 3 && (target[0] == L'\\' || target[0] == L'/') &&
                     (target[1] == L'\\' || target[1] == L'/');
  if (drive || share) return true;
  reason = L"--target '" + target + L"' is not a full path (C:\\... or \\\\server\\...) and "
           L"starts with no variable (%LOCALAPPDATA%\\...); the stock setup refuses it";
  return false;
}
