#include "tools/package/store_rule.h"

#include <algorithm>

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string LowerAscii(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

// Glob matching with backtracking: '*' never crosses '/', '**' does, '?' is one byte other than
// '/' (a UTF-8 character of several bytes matches as many '?', which patterns rarely rely on).
bool Match(const char* pattern, const char* text) {
  while (*pattern != '\0') {
    if (pattern[0] == '*' && pattern[1] == '*') {
      pattern += 2;
      if (*pattern == '/') {
        // "**/" also matches no folder at all.
        if (Match(pattern + 1, text)) return true;
      }
      for (const char* rest = text;; ++rest) {
        if (Match(pattern, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*pattern == '*') {
      ++pattern;
      for (const char* rest = text;; ++rest) {
        if (Match(pattern, rest)) return true;
        if (*rest == '\0' || *rest == '/') return false;
      }
    }
    if (*text == '\0') return false;
    if (*pattern == '?') {
      if (*text == '/') return false;
    } else if (Lower(*pattern) != Lower(*text)) {
      return false;
    }
    ++pattern;
    ++text;
  }
  return *text == '\0';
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

bool MatchesPathPattern(const std::string& pattern, const std::string& path) {
  if (pattern.find('/') != std::string::npos) return Match(pattern.c_str(), path.c_str());
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string component = path.substr(start, slash - start);
    if (Match(pattern.c_str(), component.c_str())) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

bool MatchesAnyPattern(const std::vector<std::string>& patterns, const std::string& path) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return MatchesPathPattern(pattern, path); });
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
