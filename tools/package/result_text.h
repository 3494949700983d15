// Result codes as sfxpack reports them.
#pragma once
#include <cstdint>
#include <string>

// "0x2000000b (not authentic)" and the like.
std::string DescribeResult(uint32_t result);
std::string Hex32(uint32_t value);
