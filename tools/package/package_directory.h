// The bytes of a package's directory and trailer, as the bootstrapper's reader walks them:
// chunks of a 4-byte tag, a u32 little-endian body length and the body; the top level holds
// MODE, SFXN, CMDL, CMDP and one LIST whose FILE chunks hold NAME then PTRL.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DirectoryEntry {
  std::string name;  // 8-bit (ISO 8859-1)
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t time = 0;  // seconds since 1970-01-01 00:00 UTC
};

struct DirectoryContent {
  std::string packageName;      // 8-bit
  std::string commandTemplate;  // 8-bit
  uint32_t mainOffset = 0;
  uint32_t mainLength = 0;
  std::vector<DirectoryEntry> entries;
};

std::vector<uint8_t> EncodeDirectory(const DirectoryContent& content);

// D (the directory record's offset) and the 16-byte magic: 20 bytes.
std::vector<uint8_t> EncodeTrailer(uint32_t directoryOffset);

void AppendU32(std::vector<uint8_t>& out, uint32_t value);
