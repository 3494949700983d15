// The published test key file's text, read once from the source tree (its key 0 signs entries).
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline const std::string& TestKeyFileText() {
  static const std::string text = [] {
    std::ifstream file(SFX_FUZZ_TEST_KEY_FILE);
    std::stringstream contents;
    contents << file.rdbuf();
    if (!file || contents.str().empty()) std::abort();
    return contents.str();
  }();
  return text;
}
