#include "tools/package/store_rule.h"

#include <algorithm>

#include "base/utf8.h"
#include "tools/package/tool_platform.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string LowerAscii(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr const char* kPackedExtensions[] = {
    "zip", "7z",   "cab",  "msi",  "msp",  "gz",  "tgz",  "bz2", "xz",   "zst",  "rar",  "jar",
    "apk", "nupkg", "docx", "xlsx", "pptx", "jpg", "jpeg", "png", "gif",  "webp", "mp3",  "mp4",
    "m4a", "m4v",  "mkv",  "avi",  "mov",  "ogg", "opus", "flac", "woff", "woff2"};

}  // namespace

PathPatternSet::PathPatternSet(const std::vector<std::string>& patterns) {
  for (const std::string& text : patterns) {
    std::wstring pattern = Utf8ToWide(text);
    for (wchar_t& c : pattern) c = c == L'\\' ? L'/' : c;
    patterns_.emplace_back(FoldNameCase(pattern));
  }
}

bool PathPatternSet::Matches(const std::string& path) const {
  if (patterns_.empty()) return false;
  const std::wstring folded = FoldNameCase(Utf8ToWide(path));
  for (const PathPattern& pattern : patterns_) {
    for (size_t start = 0;;) {
      const size_t end = folded.find(L'/', start);
      const std::wstring tried = pattern.HasSeparator()
                                     ? folded.substr(0, end)
                                     : folded.substr(start, end == std::wstring::npos ? end : end - start);
      if (pattern.Matches(tried)) return true;
      if (end == std::wstring::npos) break;
      start = end + 1;
    }
  }
  return false;
}

bool HasPackedExtension(const std::string& path) {
  const std::string name = LastComponent(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = LowerAscii(name.substr(dot + 1));
  return std::any_of(std::begin(kPackedExtensions), std::end(kPackedExtensions),
                     [&](const char* known) { return extension == known; });
}

bool IsLibraryName(const std::string& path) {
  const std::string name = LowerAscii(LastComponent(path));
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0;
}
