// The directory walk: top-level chunks, the LIST of entries and each FILE record.
#include <cstring>
#include <string>

#include "archive/chunk_walk.h"
#include "archive/sfx_archive.h"
#include "base/text_helpers.h"

namespace {

using namespace package_format;

std::wstring ChunkText(const Chunk& chunk) {
  return AnsiToWide(reinterpret_cast<const char*>(chunk.body), chunk.length);
}

}  // namespace

ResultCode SfxArchive::ParseDirectory(CGenFile& directory) {
  std::string modeText;
  ResultCode listResult = 0;
  bool badCommandLocation = false;

  WalkChunks(directory, [&](const Chunk& chunk) {
    if (chunk.Is(kCommandLocationTag)) {
      if (chunk.length != kCommandLocationSize) {
        badCommandLocation = true;
        return false;
      }
      if (chunk.body != nullptr) {
        mainOffset = LoadU32(chunk.body);
        mainLength = LoadU32(chunk.body + 4);
      }
      return true;
    }
    if (chunk.body == nullptr) return true;  // runs past the end: not used, and the walk ends
    if (chunk.Is(kModeTag)) {
      modeText.assign(reinterpret_cast<const char*>(chunk.body), chunk.length);
    } else if (chunk.Is(kPackageNameTag)) {
      packageName = ChunkText(chunk);
    } else if (chunk.Is(kCommandTemplateTag)) {
      commandTemplate = ChunkText(chunk);
    } else if (chunk.Is(kListTag)) {
      CMFile list;
      list.Open(chunk.body, chunk.length);
      const ResultCode result = ParseFileList(list);
      // The first malformed list decides: a later good list must not hide it.
      if (listResult == 0) listResult = result;
    }
    return true;
  });

  if (badCommandLocation) return kResultBadCommandLocation;
  // Byte for byte over the whole text: "extract" followed by a zero byte is another mode.
  if (modeText.size() != std::strlen(kExtractMode) ||
      std::memcmp(modeText.data(), kExtractMode, modeText.size()) != 0) {
    return kErrInvalidParameter;
  }
  mode = 0;
  return listResult;
}

ResultCode SfxArchive::ParseFileList(CGenFile& list) {
  ResultCode result = 0;
  WalkChunks(list, [&](const Chunk& chunk) {
    if (chunk.body == nullptr || !chunk.Is(kFileTag)) return true;
    CMFile record;
    record.Open(chunk.body, chunk.length);
    result = ParseFileRecord(record);
    // Stop at the first malformed record, so that it cannot go unreported behind a good one.
    return result == 0;
  });
  return result;
}

ResultCode SfxArchive::ParseFileRecord(CGenFile& record) {
  SfxEntry entry;
  bool located = false;
  bool malformed = false;

  WalkChunks(record, [&](const Chunk& chunk) {
    if (chunk.Is(kEntryLocationTag)) {
      if (chunk.length != kEntryLocationSize) {
        malformed = true;
        return false;
      }
      if (chunk.body != nullptr) {
        entry.offset = LoadU32(chunk.body);
        entry.length = LoadU32(chunk.body + 4);
        entry.time = static_cast<int64_t>(LoadU32(chunk.body + 8));  // high half 0
        located = true;
      }
    } else if (chunk.Is(kNameTag) && chunk.body != nullptr) {
      entry.name = ChunkText(chunk);
    }
    return true;
  });

  // An entry that does not say where its bytes lie is as malformed as a bad PTRL.
  if (malformed || !located) return kErrInvalidFile;
  if (entries.size() >= entryLimit) {
    entryLimitReached = true;
    return kErrInvalidFile;
  }
  entries.push_back(std::move(entry));
  return 0;
}
