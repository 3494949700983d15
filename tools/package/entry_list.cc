#include "tools/package/entry_list.h"

#include "tools/package/file_bytes.h"
#include "tools/package/text_convert.h"
#include "tools/package/tool_platform.h"

namespace {

bool IsPattern(const std::wstring& path) {
  return PathBaseName(path).find_first_of(L"*?") != std::wstring::npos;
}

std::wstring Trimmed(const std::wstring& line) {
  const size_t first = line.find_first_not_of(L" \t\r");
  if (first == std::wstring::npos) return std::wstring();
  return line.substr(first, line.find_last_not_of(L" \t\r") - first + 1);
}

// One path or pattern, from the command line, a manifest or a list.
bool ExpandOne(const std::wstring& path, std::vector<std::wstring>& paths, PackageError& error) {
  if (IsPattern(path)) {
    std::vector<std::wstring> matches;
    if (!ExpandFilePattern(path, matches)) {
      error = {PackageErrorKind::ReadFailed, L"pattern '" + path + L"' cannot be read: " + LastSystemErrorText()};
      return false;
    }
    if (matches.empty()) {
      error = {PackageErrorKind::ReadFailed, L"pattern '" + path + L"' matches no file"};
      return false;
    }
    paths.insert(paths.end(), matches.begin(), matches.end());
    return true;
  }
  PathFacts facts;
  if (ExaminePath(path, facts) && facts.isDirectory) {
    error = {PackageErrorKind::BadInput,
             L"'" + path + L"' is a folder: name its files or a pattern ('" +
                 PathJoin(path, L"*") + L"'); entry names are bare, so to ship a tree put it "
                 L"into one archive entry that the setup program unpacks"};
    return false;
  }
  paths.push_back(path);
  return true;
}

bool VisitListText(const std::string& utf8, const std::wstring& folder, const std::wstring& shown,
                   const ListedArgumentVisitor& visit, PackageError& error) {
  const std::wstring text = Utf8ToWide(utf8);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == L'#') continue;
    if (!visit(line, folder, error)) {
      error.detail = shown + L": " + error.detail;
      return false;
    }
  }
  return true;
}

}  // namespace

std::wstring PathFolder(const std::wstring& path) {
  return path.substr(0, path.size() - PathBaseName(path).size());
}

std::wstring ResolveFrom(const std::wstring& folder, const std::wstring& path) {
  if (folder.empty() || IsAbsolutePath(path)) return path;
  return PathJoin(folder, path);
}

bool ForEachListedArgument(const std::vector<std::wstring>& arguments,
                           const std::wstring& baseFolder,
                           const std::function<std::string()>& readStandardInput,
                           const ListedArgumentVisitor& visit, PackageError& error) {
  bool readInput = false;
  for (const std::wstring& argument : arguments) {
    if (argument == L"-") {
      if (readInput) {
        error = {PackageErrorKind::BadRequest, L"'-' (paths from standard input) is given twice"};
        return false;
      }
      readInput = true;
      if (!VisitListText(readStandardInput(), L"", L"standard input", visit, error)) return false;
    } else if (argument.size() > 1 && argument[0] == L'@') {
      const std::wstring list = ResolveFrom(baseFolder, argument.substr(1));
      std::vector<uint8_t> bytes;
      std::wstring reason;
      if (!ReadWholeFile(list, bytes, reason)) {
        error = {PackageErrorKind::ReadFailed, L"list file '" + list + L"' " + reason};
        return false;
      }
      if (!VisitListText(std::string(bytes.begin(), bytes.end()), PathFolder(list),
                         L"list file '" + list + L"'", visit, error)) {
        return false;
      }
    } else if (!visit(argument, baseFolder, error)) {
      return false;
    }
  }
  return true;
}

bool ExpandEntryArguments(const std::vector<std::wstring>& arguments,
                          const std::function<std::string()>& readStandardInput,
                          std::vector<std::wstring>& paths, PackageError& error) {
  return ForEachListedArgument(
      arguments, L"", readStandardInput,
      [&paths](const std::wstring& text, const std::wstring& folder, PackageError& failure) {
        return ExpandOne(ResolveFrom(folder, text), paths, failure);
      },
      error);
}
