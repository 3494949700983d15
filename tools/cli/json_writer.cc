#include "tools/cli/json_writer.h"

#include <nlohmann/json.hpp>
#include <vector>

using OrderedJson = nlohmann::ordered_json;

// The finished top value and the containers still open, innermost last.
struct JsonWriter::Document {
  OrderedJson root;
  std::vector<OrderedJson*> open;

  OrderedJson& Add(const char* key, OrderedJson value) {
    if (open.empty()) {
      root = std::move(value);
      return root;
    }
    OrderedJson& container = *open.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return container.back();
    }
    return container[key ? key : ""] = std::move(value);
  }
};

JsonWriter::JsonWriter() : document_(new Document) {}
JsonWriter::~JsonWriter() = default;

JsonWriter& JsonWriter::BeginObject(const char* key) {
  document_->open.push_back(&document_->Add(key, OrderedJson::object()));
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  document_->open.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray(const char* key) {
  document_->open.push_back(&document_->Add(key, OrderedJson::array()));
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  document_->open.pop_back();
  return *this;
}

JsonWriter& JsonWriter::String(const char* key, const std::string& utf8) {
  document_->Add(key, utf8);
  return *this;
}

JsonWriter& JsonWriter::Number(const char* key, int64_t value) {
  document_->Add(key, value);
  return *this;
}

JsonWriter& JsonWriter::Bool(const char* key, bool value) {
  document_->Add(key, value);
  return *this;
}

JsonWriter& JsonWriter::Null(const char* key) {
  document_->Add(key, nullptr);
  return *this;
}

std::string JsonWriter::Text(int indent) const {
  // Invalid UTF-8 (a name that did not convert) is replaced rather than ending the tool.
  return document_->root.dump(indent, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}
