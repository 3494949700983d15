#include "tools/json_writer.h"

#include <cstdio>

std::string JsonQuote(const std::string& utf8) {
  std::string quoted = "\"";
  for (char c : utf8) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", u);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

void JsonWriter::Key(const char* key) {
  if (!hasMembers_.empty()) {
    if (hasMembers_.back()) text_ += ",";
    hasMembers_.back() = true;
  }
  if (key) text_ += JsonQuote(key) + ":";
}

JsonWriter& JsonWriter::BeginObject(const char* key) {
  Key(key);
  text_ += "{";
  hasMembers_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  text_ += "}";
  hasMembers_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray(const char* key) {
  Key(key);
  text_ += "[";
  hasMembers_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  text_ += "]";
  hasMembers_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::String(const char* key, const std::string& utf8) {
  Key(key);
  text_ += JsonQuote(utf8);
  return *this;
}

JsonWriter& JsonWriter::Number(const char* key, int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(const char* key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null(const char* key) {
  Key(key);
  text_ += "null";
  return *this;
}
