// Result codes as sfxpack reports them.
#pragma once
#include <cstdint>
#include <string>

// "0x2000000b (not authentic)", "0 (success)" and the like for the package's own results; a
// system error in the Windows numbering the io layer reports is the system's own line,
// "No such file or directory (error 2)" (tool_platform.h, SystemErrorText).
std::string DescribeResult(uint32_t result);
std::string Hex32(uint32_t value);
