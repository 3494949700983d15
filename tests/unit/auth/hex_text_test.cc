#include "auth/hex_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Every two-character string converts as the C library's strtoul reads it, whatever the bytes.
TEST(HexPairToByte, MatchesStrtoulForEveryPair) {
  int mismatches = 0;
  for (int high = 1; high < 256; ++high) {
    for (int low = 0; low < 256; ++low) {
      const char pair[3] = {static_cast<char>(high), static_cast<char>(low), '\0'};
      const auto expected = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16) & 0xFF);
      const uint8_t actual = HexPairToByte(pair[0], pair[1]);
      if (actual != expected && ++mismatches <= 10) {
        ADD_FAILURE() << "pair " << high << "," << low << ": " << int(actual) << " instead of "
                      << int(expected);
      }
    }
  }
  EXPECT_EQ(0, mismatches);
}

TEST(HexPairToByte, NotableValues) {
  struct Case {
    const char pair[2];
    uint8_t value;
  };
  const Case cases[] = {
      {{'0', '0'}, 0x00}, {{'f', 'F'}, 0xFF}, {{'A', '7'}, 0xA7}, {{'G', '1'}, 0x00},
      {{'1', 'G'}, 0x01}, {{' ', '9'}, 0x09}, {{'-', '1'}, 0xFF}, {{'+', 'c'}, 0x0C},
      {{'0', 'x'}, 0x00}, {{'\0', '5'}, 0x00}, {{'\x80', '1'}, 0x00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value, HexPairToByte(c.pair[0], c.pair[1])) << c.pair[0] << c.pair[1];
  }
}

TEST(HexText, RoundTripsEveryByteInUpperCase) {
  uint8_t bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  uint8_t text[512];
  BytesToHexText(bytes, 256, text);
  EXPECT_EQ('F', text[511]);
  EXPECT_EQ('A', text[2 * 0xA0]);
  uint8_t back[256];
  HexTextToBytes(text, 256, back);
  EXPECT_EQ(0, std::memcmp(bytes, back, 256));
}

}  // namespace
