// Result codes as sfxpack reports them.
#pragma once
#include <cstdint>
#include <string>

// "0x2000000b (not authentic)", "0 (success)" and the like for the package's own results; a
// system error in the Windows numbering the io layer reports is the system's own line,
// "No such file or directory (error 2)" (tool_platform.h, SystemErrorText).
std::string DescribeResult(uint32_t result);
std::string Hex32(uint32_t value);

// Our own words for the codes the io layer sets for a refusal of its own rather than passing on
// the system's (a link where it writes: the system's text for that code says nothing useful, and
// Wine has none); null for any other code. SystemErrorText uses them on both platforms.
const wchar_t* ToolErrorText(uint32_t code);
