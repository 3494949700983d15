// The --json output: objects and arrays with string, number and boolean members, kept in the
// order they are written, over the JSON library (which does the escaping and the syntax).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class JsonWriter {
 public:
  JsonWriter();
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // `key` names the member inside an object; inside an array (or at the top) it is null.
  JsonWriter& BeginObject(const char* key = nullptr);
  JsonWriter& EndObject();
  JsonWriter& BeginArray(const char* key = nullptr);
  JsonWriter& EndArray();
  JsonWriter& String(const char* key, const std::string& utf8);
  JsonWriter& Number(const char* key, int64_t value);
  JsonWriter& Bool(const char* key, bool value);
  JsonWriter& Null(const char* key);

  // The document (compact, or indented by `indent` spaces when it is not negative) followed by
  // a line feed.
  std::string Text(int indent = -1) const;

 private:
  struct Document;
  std::unique_ptr<Document> document_;
};
