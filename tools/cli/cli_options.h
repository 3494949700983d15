// Command-line parsing for the sfxpack commands: long options ("--name VALUE" or
// "--name=VALUE"), their one-letter forms ("-o VALUE"), flags, "--" to end the options, and
// positional arguments anywhere else.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct OptionSpec {
  std::wstring name;       // without the leading "--"
  wchar_t shortName = 0;   // 0: none
  bool takesValue = false;
};

struct ParsedOptions {
  std::map<std::wstring, std::vector<std::wstring>> values;  // every occurrence, in order
  std::vector<std::wstring> positional;

  bool Has(const std::wstring& name) const { return values.count(name) != 0; }
  // The last occurrence wins, as with most tools; `fallback` when the option is absent.
  std::wstring Value(const std::wstring& name, const std::wstring& fallback = L"") const;
};

// False with a one-line reason (naming the option) for an unknown option, a missing value or a
// value given to a flag.
bool ParseOptions(const std::vector<std::wstring>& arguments, const std::vector<OptionSpec>& specs,
                  ParsedOptions& parsed, std::wstring& error);

// A whole non-negative decimal number within [minimum, maximum].
bool ParseBoundedNumber(const std::wstring& text, unsigned long minimum, unsigned long maximum,
                        unsigned long& value);

// Whole decimal seconds since 1970-01-01 00:00 UTC that a package's 32-bit entry time holds
// (0 to 4294967295, leading zeros allowed).
bool ParseEntryTime(const std::wstring& text, uint32_t& seconds);

// A size in bytes: a whole decimal number, optionally followed by K, M or G (binary multiples:
// KiB, MiB, GiB, either letter case), within [minimum, maximum].
bool ParseByteSize(const std::wstring& text, uint64_t minimum, uint64_t maximum, uint64_t& bytes);
