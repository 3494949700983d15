// A small writer for the --json output: objects and arrays with string, number and boolean
// members, written in order with the separators JSON needs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
 public:
  JsonWriter& BeginObject(const char* key = nullptr);
  JsonWriter& EndObject();
  JsonWriter& BeginArray(const char* key = nullptr);
  JsonWriter& EndArray();
  JsonWriter& String(const char* key, const std::string& utf8);
  JsonWriter& Number(const char* key, int64_t value);
  JsonWriter& Bool(const char* key, bool value);
  JsonWriter& Null(const char* key);

  // The document followed by a line feed.
  std::string Text() const { return text_ + "\n"; }

 private:
  void Key(const char* key);
  std::string text_;
  std::vector<bool> hasMembers_;
};

std::string JsonQuote(const std::string& utf8);
