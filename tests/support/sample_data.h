// Deterministic sample contents for tests and benchmarks: the same seed gives the same bytes
// on every platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Incompressible bytes.
std::vector<uint8_t> RandomBytes(size_t length, uint32_t seed);

// Compressible text: words of an installer's vocabulary and line breaks.
std::vector<uint8_t> TextLikeBytes(size_t length, uint32_t seed);

// Compressible bytes with the texture of an executable: repeated instruction patterns, import
// names and small tables, varied by a pseudo-random stream.
std::vector<uint8_t> ProgramLikeBytes(size_t length, uint32_t seed);
