// Deterministic prose for the tree benchmarks: words of a made-up vocabulary drawn with a
// Zipf-like distribution (the word of rank r about 1/r as often as the first), in sentences,
// wrapped lines and paragraphs, so that codecs meet text as they meet it in a product's docs.
// Only integer arithmetic and a fixed generator: the same seed gives the same bytes anywhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ZipfText {
 public:
  explicit ZipfText(uint64_t seed);

  // Appends `length` bytes of text to `out`.
  void Append(size_t length, std::string& out);

  uint64_t Next();  // the next 64 pseudo-random bits (splitmix64)

 private:
  const std::string& Word();

  uint64_t state_;
  std::vector<std::string> words_;   // by rank
  std::vector<uint64_t> cumulative_;  // running sum of the words' weights
  size_t column_ = 0;
  int wordsLeftInSentence_ = 0;
  int sentencesLeftInParagraph_ = 0;
};
