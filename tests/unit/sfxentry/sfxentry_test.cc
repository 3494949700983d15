// The library's C interface over entries made the way sfxpack makes them: a record from the
// project's writer and a key-0 block from the signing side.
#include "sfxentry/sfxentry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "auth/signing.h"
#include "base/hex.h"
#include "io/package_record.h"
#include "support/scratch_folder.h"
#include "support/test_keys.h"

namespace {

// Bytes are (i * 7 + i / 251) & 0xFF: i = 1 gives 7 and i = 251 gives (1757 + 1) & 0xFF = 222, so
// the step of 7 shifts by one every 251 bytes and the data is no plain 256-byte cycle.
std::vector<uint8_t> PatternBytes(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Builds an entry as sfxpack lays it out: the record from WritePackageRecord, then the block
// SignBinaryBlock makes over that whole record, appended after it; either call failing marks the
// test failed.
std::vector<uint8_t> PackedEntry(PackageCodec codec, const std::vector<uint8_t>& data,
                                 const DsaKeyPair& signer) {
  std::vector<uint8_t> entry;
  EXPECT_EQ(WritePackageRecord(codec, data.data(), static_cast<uint32_t>(data.size()), entry), 0u);
  std::vector<uint8_t> block;
  EXPECT_EQ(SignBinaryBlock(signer, entry.data(), static_cast<uint32_t>(entry.size()), block), 0u);
  entry.insert(entry.end(), block.begin(), block.end());
  return entry;
}

// A public key file naming `key` as key 0.
std::string PublicKeyText(const DsaKeyPair& key) {
  // The key's fields are written as hex text under index 0, the index the library requires a
  // usable key at.
  return "{\"keys\": [{\"index\": 0, \"p\": \"" + HexText(key.p) + "\", \"q\": \"" +
         HexText(key.q) + "\", \"g\": \"" + HexText(key.g) + "\", \"y\": \"" + HexText(key.y) +
         "\"}]}";
}

// Owners for the C handles.
struct Keys {
  // Keeps the parse result so a test can assert it, and frees whatever handle the parse left in
  // keys when the owner goes.
  explicit Keys(const std::string& text)
      : result(sfxentry_keys_parse(text.data(), text.size(), &keys)) {}
  ~Keys() { sfxentry_keys_free(keys); }
  sfxentry_keys* keys = nullptr;
  int result;
};

// Opens the same kind of entry from a buffer or from a file path, keeping the result, and closes
// the handle in the destructor.
struct Entry {
  explicit Entry(const std::vector<uint8_t>& bytes)
      : result(sfxentry_open_memory(bytes.data(), bytes.size(), &entry)) {}
  explicit Entry(const std::wstring& path) : result(sfxentry_open_file(path.c_str(), &entry)) {}
  ~Entry() { sfxentry_close(entry); }
  sfxentry_entry* entry = nullptr;
  int result;
};

// Owns the buffer sfxentry_decode_to_memory hands back, released through sfxentry_free.
struct Decoded {
  ~Decoded() { sfxentry_free(data); }
  void* data = nullptr;
  size_t length = 0;
};

// Key 0 of the test key set signs every entry and is the key the public text names.
const DsaKeyPair& RecordKey() { return TestKeys()[0]; }

TEST(SfxEntry, DecodesEntriesOfEitherCodecToMemoryAndToFile) {
  struct Case {
    const char* what;
    PackageCodec codec;
    size_t length;
  };
  const Case cases[] = {
      {"zlib, small", PackageCodec::Zlib, 3000},
      {"lzma, small", PackageCodec::Lzma, 3000},
      {"zlib, zero length", PackageCodec::Zlib, 0},
      {"lzma, zero length", PackageCodec::Lzma, 0},
      {"lzma, 1 MiB", PackageCodec::Lzma, 1 << 20},
  };
  Keys keys(PublicKeyText(RecordKey()));
  ASSERT_EQ(keys.result, SFXENTRY_OK);
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> data = PatternBytes(c.length);
    const std::filesystem::path packed =
        folder.Write("entry.bin", PackedEntry(c.codec, data, RecordKey()));
    Entry entry(folder.Wide("entry.bin"));
    ASSERT_EQ(entry.result, SFXENTRY_OK);
    // Each entry is decoded twice, once with no key set and so no signature check, once checked
    // against key 0; both must give the original bytes.
    for (const sfxentry_keys* check : {static_cast<const sfxentry_keys*>(nullptr),
                                       static_cast<const sfxentry_keys*>(keys.keys)}) {
      Decoded decoded;
      ASSERT_EQ(sfxentry_decode_to_memory(entry.entry, check, &decoded.data, &decoded.length),
                SFXENTRY_OK);
      ASSERT_EQ(decoded.length, data.size());
      EXPECT_NE(decoded.data, nullptr);
      const uint8_t* bytes = static_cast<const uint8_t*>(decoded.data);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes));
    }
    ASSERT_EQ(sfxentry_decode_to_file(entry.entry, keys.keys, folder.Wide("out.dat").c_str()),
              SFXENTRY_OK);
    EXPECT_EQ(ReadWholeFile(folder.Path("out.dat")), data);
    // The folder holds entry.bin and out.dat only, since each case rewrites both under the same
    // names.
    EXPECT_EQ(folder.FileCount(), 2u) << "no temporary file is left";
  }
}

// 100u << 20 is 104857600 bytes; this entry is opened from memory and decoded straight to a file
// with its signature checked.
TEST(SfxEntry, DecodesA100MebibyteEntryToAFile) {
  const std::vector<uint8_t> data = PatternBytes(100u << 20);
  const std::vector<uint8_t> packed = PackedEntry(PackageCodec::Zlib, data, RecordKey());
  Keys keys(PublicKeyText(RecordKey()));
  Entry entry(packed);
  ASSERT_EQ(entry.result, SFXENTRY_OK);
  ScratchFolder folder;
  ASSERT_EQ(sfxentry_decode_to_file(entry.entry, keys.keys, folder.Wide("big.dat").c_str()),
            SFXENTRY_OK);
  EXPECT_EQ(ReadWholeFile(folder.Path("big.dat")) == data, true);
}

TEST(SfxEntry, RefusesDamagedOrForeignEntriesAndWritesNothing) {
  const std::vector<uint8_t> data = PatternBytes(5000);
  const std::vector<uint8_t> zlibEntry = PackedEntry(PackageCodec::Zlib, data, RecordKey());
  const std::vector<uint8_t> lzmaEntry = PackedEntry(PackageCodec::Lzma, data, RecordKey());
  // The record length takes the signature block as the last 48 bytes; the cuts and flips below aim
  // inside the record by it.
  const size_t recordLength = zlibEntry.size() - 48;
  auto cut = [](std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length);
    return bytes;
  };
  auto flip = [](std::vector<uint8_t> bytes, size_t at) {
    bytes[at] ^= 0x10;
    return bytes;
  };
  const std::string rightKeys = PublicKeyText(RecordKey());
  const std::string wrongKeys = PublicKeyText(TestKeys()[1]);
  struct Case {
    const char* what;
    std::vector<uint8_t> entry;
    const std::string* keys;  // null: decode without a check
    int expected;
  };
  // The same half-length cut gives TRUNCATED unchecked and NO_SIGNATURE checked, so with a key set
  // the missing signature is what is reported. Byte 3 lies in the codec magic and byte 17 in the
  // unpacked size field, as the cases name them; each flip toggles bit 0x10.
  const Case cases[] = {
      {"empty file", {}, nullptr, SFXENTRY_E_NOT_A_RECORD},
      {"cut inside the header", cut(zlibEntry, 10), nullptr, SFXENTRY_E_NOT_A_RECORD},
      {"cut inside the payload", cut(zlibEntry, recordLength / 2), nullptr, SFXENTRY_E_TRUNCATED},
      {"cut inside the payload, checked", cut(zlibEntry, recordLength / 2), &rightKeys,
       SFXENTRY_E_NO_SIGNATURE},
      {"signature block cut short, checked", cut(lzmaEntry, lzmaEntry.size() - 1), &rightKeys,
       SFXENTRY_E_NO_SIGNATURE},
      {"unknown codec magic", flip(zlibEntry, 3), nullptr, SFXENTRY_E_NOT_A_RECORD},
      {"bit flipped in a zlib payload", flip(zlibEntry, recordLength - 6), nullptr,
       SFXENTRY_E_CORRUPT},
      {"unpacked size field changed", flip(zlibEntry, 17), nullptr, SFXENTRY_E_CORRUPT},
      {"bit flipped in an lzma payload, checked", flip(lzmaEntry, 40), &rightKeys,
       SFXENTRY_E_SIGNATURE},
      {"bit flipped in the signature, checked", flip(lzmaEntry, lzmaEntry.size() - 30),
       &rightKeys, SFXENTRY_E_SIGNATURE},
      {"another key set", lzmaEntry, &wrongKeys, SFXENTRY_E_SIGNATURE},
  };
  ScratchFolder folder;
  const std::vector<uint8_t> earlier = {'o', 'l', 'd'};
  folder.Write("kept.dat", earlier);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keys are parsed in every case so the parse itself is asserted, but only cases with a key
    // text pass them on to the decode.
    Keys keys(c.keys ? *c.keys : rightKeys);
    ASSERT_EQ(keys.result, SFXENTRY_OK);
    const sfxentry_keys* check = c.keys ? keys.keys : nullptr;
    Entry entry(c.entry);
    // Opening succeeds even for an empty or cut buffer; every refusal here must come from the
    // decode.
    ASSERT_EQ(entry.result, SFXENTRY_OK);
    Decoded decoded;
    EXPECT_EQ(sfxentry_decode_to_memory(entry.entry, check, &decoded.data, &decoded.length),
              c.expected);
    // A failed memory decode hands back no buffer.
    EXPECT_EQ(decoded.data, nullptr);
    EXPECT_EQ(sfxentry_decode_to_file(entry.entry, check, folder.Wide("new.dat").c_str()),
              c.expected);
    // Decoding over an existing file fails with the same code and must leave its bytes as they
    // were.
    EXPECT_EQ(sfxentry_decode_to_file(entry.entry, check, folder.Wide("kept.dat").c_str()),
              c.expected);
    EXPECT_EQ(ReadWholeFile(folder.Path("kept.dat")), earlier) << "the earlier file stays";
    // Only kept.dat remains: neither new.dat nor a temporary file was left.
    EXPECT_EQ(folder.FileCount(), 1u) << "no output and no temporary file";
  }
}

// Something planted where the output goes: under the temporary name (another name is used and
// the planted one left alone), under the output's name (replaced, never written through), or
// the output's folder itself a link (refused). Links run where real ones can be made.
TEST(SfxEntry, AFileIsNeverWrittenThroughSomethingPlantedBesideIt) {
  namespace fs = std::filesystem;
  const std::vector<uint8_t> data = PatternBytes(4000);
  Keys keys(PublicKeyText(RecordKey()));
  Entry entry(PackedEntry(PackageCodec::Zlib, data, RecordKey()));
  ASSERT_EQ(entry.result, SFXENTRY_OK);
  const std::vector<uint8_t> victimBytes = {'v', 'i', 'c', 't', 'i', 'm'};
  enum class Planted { kFileAtTemporaryName, kLinkAtTemporaryName, kLinkAtName, kFolderIsALink };
  const struct {
    const char* what;
    Planted planted;
    int expected;
  } cases[] = {
      {"a file at the temporary name", Planted::kFileAtTemporaryName, SFXENTRY_OK},
      {"a link at the temporary name", Planted::kLinkAtTemporaryName, SFXENTRY_OK},
      {"a link at the output's name", Planted::kLinkAtName, SFXENTRY_OK},
      {"the output's folder is a link", Planted::kFolderIsALink, SFXENTRY_E_WRITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const fs::path victim = folder.Write("victim.txt", victimBytes);
    fs::create_directory(folder.Path("out"));
    fs::create_directory(folder.Path("victim-folder"));
    // The temporary name is the output's name with ".sfxentry-partial" added; the other plantings
    // sit at the output's own name or put a link to victim-folder where the output's folder is
    // reached.
    const fs::path planted = c.planted == Planted::kLinkAtName ? folder.Path("out") / "new.dat"
                             : c.planted == Planted::kFolderIsALink
                                 ? folder.Path("linked")
                                 : folder.Path("out") / "new.dat.sfxentry-partial";
    std::error_code error;
    if (c.planted == Planted::kFileAtTemporaryName) {
      WriteWholeFile(planted, victimBytes);
    } else if (c.planted == Planted::kFolderIsALink) {
      fs::create_directory_symlink(folder.Path("victim-folder"), planted, error);
    } else {
      fs::create_symlink(victim, planted, error);
    }
    // GTEST_SKIP returns from the test, so no later case runs once a link cannot be made.
    if (error || !fs::exists(fs::symlink_status(planted))) {
      GTEST_SKIP() << "no symbolic links here";
    }
    const fs::path output =
        (c.planted == Planted::kFolderIsALink ? planted : folder.Path("out")) / "new.dat";
    EXPECT_EQ(sfxentry_decode_to_file(entry.entry, keys.keys, output.wstring().c_str()),
              c.expected);
    EXPECT_EQ(ReadWholeFile(victim), victimBytes) << "written through a link";
    EXPECT_TRUE(fs::is_empty(folder.Path("victim-folder")));
    if (c.expected == SFXENTRY_OK) {
      EXPECT_FALSE(fs::is_symlink(output));
      EXPECT_EQ(ReadWholeFile(output), data);
    }
    // For the two temporary-name plantings the planted entry survives, and out holds it and
    // new.dat and nothing else.
    if (c.planted != Planted::kLinkAtName && c.planted != Planted::kFolderIsALink) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(planted))) << "the planted name is left alone";
      EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path("out")), {}), 2)
          << "the output and the planted name only";
    }
  }
}

TEST(SfxEntry, RefusesKeyTextsWithoutAUsableKeyZero) {
  const DsaKeyPair& key = RecordKey();
  // A complete key under index 1 alone must still fail, since key 0 is the one required.
  const std::string onlyKeyOne = "{\"keys\": [{\"index\": 1, \"p\": \"" + HexText(key.p) +
                                 "\", \"q\": \"" + HexText(key.q) + "\", \"g\": \"" +
                                 HexText(key.g) + "\", \"y\": \"" + HexText(key.y) + "\"}]}";
  // Empty text, text cut inside the list, a key only at index 1 and an empty list must each give
  // SFXENTRY_E_KEY_FILE and no handle.
  for (const std::string& text : {std::string(), std::string("{\"keys\": ["), onlyKeyOne,
                                  std::string("{\"keys\": []}")}) {
    SCOPED_TRACE(text.substr(0, 40));
    Keys keys(text);
    EXPECT_EQ(keys.result, SFXENTRY_E_KEY_FILE);
    EXPECT_EQ(keys.keys, nullptr);
  }
}

TEST(SfxEntry, ReportsMissingFilesAndArgumentsAndNamesEveryCode) {
  ScratchFolder folder;
  sfxentry_entry* entry = nullptr;
  EXPECT_EQ(sfxentry_open_file(folder.Wide("missing.bin").c_str(), &entry), SFXENTRY_E_OPEN);
  EXPECT_EQ(sfxentry_open_file(nullptr, &entry), SFXENTRY_E_ARGUMENT);
  EXPECT_EQ(sfxentry_open_memory(nullptr, 4, &entry), SFXENTRY_E_ARGUMENT);
  EXPECT_EQ(sfxentry_verify(nullptr, nullptr), SFXENTRY_E_ARGUMENT);
  // None of the failed opens may set the handle.
  EXPECT_EQ(entry, nullptr);

  std::vector<std::string> texts;
  // Codes from SFXENTRY_OK to SFXENTRY_E_INTERNAL are walked as one contiguous range; each must
  // have a text of its own, different from the text for -1 and from every code before it.
  for (int code = SFXENTRY_OK; code <= SFXENTRY_E_INTERNAL; ++code) {
    const std::string text = sfxentry_result_text(code);
    EXPECT_NE(text, sfxentry_result_text(-1)) << code;
    for (const std::string& other : texts) EXPECT_NE(text, other) << code;
    texts.push_back(text);
  }
}

}  // namespace
