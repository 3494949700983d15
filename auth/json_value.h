// A small JSON reader for the key files: the whole grammar, values kept as text, nesting
// limited. Private to auth/.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  std::string text;  // a string's decoded text, a number's or a literal's source text
  std::vector<JsonValue> items;                             // an array's elements
  std::vector<std::pair<std::string, JsonValue>> members;  // an object's members, in order

  // The member called `name`, or null. (The parser refuses an object that repeats a name.)
  const JsonValue* Member(const std::string& name) const;
};

// Parses a complete document; false with a one-line reason (and its byte offset) otherwise.
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);
