/*
 * Parses a command line against a table of option specs and checks numeric option values.
 * ParseOptions fills ParsedOptions with every value each option was given, plus the positional
 * arguments. It stops at the first unknown option, missing value or value given to a flag, and
 * names the option as it was typed. Long names match whole; a short name matches one letter.
 * ParseBoundedNumber, ParseEntryTime and ParseByteSize accept plain decimal digits only, with no
 * sign or spaces.
 */
#include "tools/cli/cli_options.h"

namespace {

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::wstring& name) {
  for (const auto& spec : specs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, wchar_t name) {
  for (const auto& spec : specs) {
    // A spec whose shortName is 0 has no one-letter form, so it is skipped even when the
    // argument's second character is a null character.
    if (spec.shortName != 0 && spec.shortName == name) return &spec;
  }
  return nullptr;
}

}  // namespace

std::wstring ParsedOptions::Value(const std::wstring& name, const std::wstring& fallback) const {
  auto found = values.find(name);
  // ParseOptions creates a name's vector only by pushing a value into it, so back() has an element
  // and returns the last occurrence.
  return found == values.end() ? fallback : found->second.back();
}

bool ParseOptions(const std::vector<std::wstring>& arguments, const std::vector<OptionSpec>& specs,
                  ParsedOptions& parsed, std::wstring& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    // A lone "-" and any argument not starting with '-' are positional, and after "--" every
    // argument is, so "-- -x" yields the positional "-x".
    if (optionsEnded || argument.size() < 2 || argument[0] != L'-') {
      parsed.positional.push_back(argument);  // includes "-" alone
      continue;
    }
    if (argument == L"--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::wstring shown;
    std::wstring inlineValue;
    bool hasInlineValue = false;
    // The value starts after the first '=': "--out=a=b" gives the name "out" and the value "a=b",
    // and "--out=" gives an empty value that still counts as given.
    if (argument[1] == L'-') {
      std::wstring name = argument.substr(2);
      const size_t equals = name.find(L'=');
      if (equals != std::wstring::npos) {
        inlineValue = name.substr(equals + 1);
        hasInlineValue = true;
        name.resize(equals);
      }
      spec = FindLong(specs, name);
      shown = L"--" + name;
    } else {
      // Only the second character names a short option, and any rest is its value: "-ofile" is -o
      // with "file". Bundled flags such as "-qv" therefore fail as "-q" taking no value.
      spec = FindShort(specs, argument[1]);
      shown = argument.substr(0, 2);
      if (argument.size() > 2) {
        inlineValue = argument.substr(2);
        hasInlineValue = true;
      }
    }
    if (spec == nullptr) {
      error = L"unknown option '" + shown + L"'";
      return false;
    }
    if (!spec->takesValue) {
      if (hasInlineValue) {
        error = L"option '" + shown + L"' takes no value";
        return false;
      }
      // A flag records an empty string, so Has() sees it and each repetition adds one element.
      parsed.values[spec->name].push_back(L"");
      continue;
    }
    if (!hasInlineValue) {
      if (i + 1 >= arguments.size()) {
        error = L"option '" + shown + L"' needs a value";
        return false;
      }
      // The next argument is taken whole even when it starts with '-', so "-o -x" gives -o the
      // value "-x".
      inlineValue = arguments[++i];
    }
    parsed.values[spec->name].push_back(inlineValue);
  }
  return true;
}

bool ParseBoundedNumber(const std::wstring& text, unsigned long minimum, unsigned long maximum,
                        unsigned long& value) {
  // Nine digits at most keep the result below 10^9, which fits even a 32-bit unsigned long.
  // Leading zeros are accepted.
  if (text.empty() || text.size() > 9) return false;
  unsigned long result = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    result = result * 10 + static_cast<unsigned long>(c - L'0');
  }
  if (result < minimum || result > maximum) return false;
  value = result;
  return true;
}

bool ParseEntryTime(const std::wstring& text, uint32_t& seconds) {
  if (text.empty()) return false;
  uint64_t result = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    result = result * 10 + static_cast<uint64_t>(c - L'0');
    // Checking after each digit stops the number before it can overflow uint64_t, whatever the
    // text's length. For example, "4294967296" is refused at its last digit.
    if (result > 0xFFFFFFFFu) return false;
  }
  seconds = static_cast<uint32_t>(result);
  return true;
}

bool ParseByteSize(const std::wstring& text, uint64_t minimum, uint64_t maximum, uint64_t& bytes) {
  std::wstring digits = text;
  unsigned shift = 0;
  if (!digits.empty()) {
    switch (digits.back()) {
      case L'k': case L'K': shift = 10; break;
      case L'm': case L'M': shift = 20; break;
      case L'g': case L'G': shift = 30; break;
      default: break;
    }
    if (shift != 0) digits.pop_back();
  }
  // Twelve digits keep the value below 10^12 before scaling, well inside uint64_t.
  if (digits.empty() || digits.size() > 12) return false;
  uint64_t result = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return false;
    result = result * 10 + static_cast<uint64_t>(c - L'0');
  }
  // Comparing with the maximum shifted down, before shifting up, avoids overflow. For example,
  // "256M" against a maximum of 256<<20 compares 256 with 256, passes and gives 268435456, while
  // "257M" is refused.
  if (result > (maximum >> shift)) return false;
  result <<= shift;
  // The minimum is checked after scaling, so with a minimum of 1 both "0" and "0K" are refused.
  if (result < minimum) return false;
  bytes = result;
  return true;
}
