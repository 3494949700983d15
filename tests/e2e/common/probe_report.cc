#include "e2e/common/probe_report.h"

#include <cwchar>

#include "e2e/common/file_helpers.h"

namespace e2e {

const ProbeFile* ProbeRun::Find(const std::wstring& name) const {
  for (const auto& file : files) {
    if (_wcsicmp(file.name.c_str(), name.c_str()) == 0) return &file;
  }
  return nullptr;
}

namespace {

ProbeFile ParseFile(const std::wstring& value) {
  ProbeFile file;
  const size_t tab1 = value.find(L'\t');
  const size_t tab2 = tab1 == std::wstring::npos ? tab1 : value.find(L'\t', tab1 + 1);
  file.name = value.substr(0, tab1);
  if (tab2 != std::wstring::npos) {
    file.size = wcstoull(value.c_str() + tab1 + 1, nullptr, 10);
    file.time = wcstoll(value.c_str() + tab2 + 1, nullptr, 10);
  }
  return file;
}

}  // namespace

std::vector<ProbeRun> ReadProbeReport(const std::wstring& path) {
  std::vector<ProbeRun> runs;
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return runs;
  const std::wstring text = FromUtf8(bytes);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = text.substr(start, end - start);
    start = end + 1;
    if (line == L"[run]") {
      runs.emplace_back();
      continue;
    }
    if (runs.empty()) continue;
    ProbeRun& run = runs.back();
    const size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) continue;
    const std::wstring key = line.substr(0, equals);
    const std::wstring value = line.substr(equals + 1);
    if (key == L"cmdline") run.commandLine = value;
    else if (key == L"cwd") run.currentFolder = value;
    else if (key == L"exe") run.exe = value;
    else if (key == L"temp") run.temp = value;
    else if (key == L"user") run.user = value;
    else if (key == L"dacl") run.dacl = value;
    else if (key == L"file") run.files.push_back(ParseFile(value));
  }
  return runs;
}

}  // namespace e2e
