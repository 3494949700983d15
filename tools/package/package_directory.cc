/*
 * Serializes a package's directory and trailer into byte vectors. Each entry becomes a FILE chunk
 * holding a NAME chunk and a location chunk, and all of them are gathered in one list chunk. The
 * top-level chunks go out in a fixed order: mode, package name, command template, main command
 * location, then the list. The trailer is the directory offset followed by the magic, and every
 * integer goes through AppendU32.
 */
#include "tools/package/package_directory.h"

#include "archive/package_format.h"

namespace {

using namespace package_format;

// Writes the tag's first four characters (never its terminator), the body length as a
// little-endian u32, then the body bytes.
void AppendChunk(std::vector<uint8_t>& out, const char tag[5], const void* body, size_t length) {
  out.insert(out.end(), tag, tag + 4);
  AppendU32(out, static_cast<uint32_t>(length));
  const uint8_t* bytes = static_cast<const uint8_t*>(body);
  out.insert(out.end(), bytes, bytes + length);
}

void AppendChunk(std::vector<uint8_t>& out, const char tag[5], const std::string& text) {
  AppendChunk(out, tag, text.data(), text.size());
}

// A nested chunk is built in its own vector first, so its length is known in full before it is
// appended here.
void AppendChunk(std::vector<uint8_t>& out, const char tag[5], const std::vector<uint8_t>& body) {
  AppendChunk(out, tag, body.data(), body.size());
}

}  // namespace

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
  // The least significant byte comes first: 0x12345678 is written as 78 56 34 12.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> EncodeDirectory(const DirectoryContent& content) {
  std::vector<uint8_t> list;
  for (const auto& entry : content.entries) {
    std::vector<uint8_t> file;
    AppendChunk(file, kNameTag, entry.name);
    std::vector<uint8_t> location;
    // The location body is always 12 bytes: offset, length, then time.
    AppendU32(location, entry.offset);
    AppendU32(location, entry.length);
    AppendU32(location, entry.time);
    AppendChunk(file, kEntryLocationTag, location);
    AppendChunk(list, kFileTag, file);
  }
  std::vector<uint8_t> main;
  AppendU32(main, content.mainOffset);
  AppendU32(main, content.mainLength);

  std::vector<uint8_t> directory;
  AppendChunk(directory, kModeTag, std::string(kExtractMode));
  AppendChunk(directory, kPackageNameTag, content.packageName);
  AppendChunk(directory, kCommandTemplateTag, content.commandTemplate);
  // The main command's location body is 8 bytes: offset then length.
  AppendChunk(directory, kCommandLocationTag, main);
  AppendChunk(directory, kListTag, list);
  return directory;
}

std::vector<uint8_t> EncodeTrailer(uint32_t directoryOffset) {
  std::vector<uint8_t> trailer;
  AppendU32(trailer, directoryOffset);
  trailer.insert(trailer.end(), kTrailerMagic, kTrailerMagic + kTrailerMagicSize);
  return trailer;
}
