/*
 * Decides from a path's name alone whether its last component looks already packed or names a
 * library. Both functions take the text after the last '/', lower its ASCII letters and compare
 * its end against fixed suffixes.
 */
#include "tools/package/store_rule.h"

#include <algorithm>

#include "base/utf8.h"
#include "tools/package/tool_platform.h"

namespace {

// Only A to Z are lowered; every other byte, UTF-8 sequences included, passes unchanged, so
// "PHOTO.JPG" matches but a non-ASCII extension never does.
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

bool HasPackedExtension(const std::string& path) {
  const std::string name = LastComponent(path);
  const size_t dot = name.rfind('.');
  // A name without a dot has no extension; "archive." gives an empty extension, which matches no
  // entry.
  if (dot == std::string::npos) return false;
  const std::string extension = LowerAscii(name.substr(dot + 1));
  return std::any_of(std::begin(kPackedExtensions), std::end(kPackedExtensions),
                     [&](const char* known) { return extension == known; });
}

bool IsLibraryName(const std::string& path) {
  const std::string name = LowerAscii(LastComponent(path));
  // The size test leaves out a bare ".dll": "x.DLL" (5 characters) passes, ".dll" alone does not.
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0;
}
