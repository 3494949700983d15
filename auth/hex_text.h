// Hexadecimal text of the text blocks: two characters per byte, high digit first.
#pragma once
#include <cstdint>

// The low 8 bits of what strtoul(pair, nullptr, 16) returns for the two-character string
// `high low`: leading white space and a sign are accepted, conversion stops at the first
// character that is not a hexadecimal digit, and a negative value wraps ("-1" gives 0xFF).
// Needs no terminator.
uint8_t HexPairToByte(char high, char low);

// Converts 2 * count characters of `text` into `count` bytes, pair by pair.
void HexTextToBytes(const uint8_t* text, uint32_t count, uint8_t* bytes);

// Writes 2 * count upper-case hexadecimal characters (no terminator).
void BytesToHexText(const uint8_t* bytes, uint32_t count, uint8_t* text);
