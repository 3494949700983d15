#include "bench/tree/zipf_text.h"

#include <algorithm>

namespace {

constexpr size_t kVocabulary = 6000;
constexpr size_t kLineWidth = 76;
constexpr uint64_t kVocabularySeed = 0x5eed'7e47ULL;  // one vocabulary for every stream

const char* const kSyllables[] = {"a",   "ka",  "to",  "ren", "sil", "mo",  "de",  "tri", "van",
                                  "el",  "or",  "nu",  "pes", "lo",  "ga",  "ber", "in",  "sta",
                                  "qui", "con", "fe",  "ra",  "dun", "ho",  "mi",  "xe",  "pla",
                                  "ur",  "tes", "ol",  "wen", "ci",  "bra", "ly",  "sen", "ath"};
constexpr size_t kSyllableCount = sizeof kSyllables / sizeof kSyllables[0];

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

ZipfText::ZipfText(uint64_t seed) : state_(seed) {
  uint64_t vocabularyState = kVocabularySeed;
  words_.reserve(kVocabulary);
  cumulative_.reserve(kVocabulary);
  uint64_t total = 0;
  for (size_t rank = 0; rank < kVocabulary; ++rank) {
    // Frequent words are short, as in natural languages.
    const size_t syllables = 1 + (rank < 40 ? 0 : rank < 600 ? SplitMix(vocabularyState) % 2
                                                             : 1 + SplitMix(vocabularyState) % 3);
    std::string word;
    for (size_t i = 0; i < syllables; ++i) {
      word += kSyllables[SplitMix(vocabularyState) % kSyllableCount];
    }
    words_.push_back(word);
    total += (1ULL << 32) / (rank + 1);  // weight 1/rank, in fixed point
    cumulative_.push_back(total);
  }
}

uint64_t ZipfText::Next() { return SplitMix(state_); }

const std::string& ZipfText::Word() {
  const uint64_t pick = Next() % cumulative_.back();
  const size_t rank = static_cast<size_t>(
      std::upper_bound(cumulative_.begin(), cumulative_.end(), pick) - cumulative_.begin());
  return words_[rank];
}

void ZipfText::Append(size_t length, std::string& out) {
  const size_t end = out.size() + length;
  std::string piece;
  while (out.size() < end) {
    piece.clear();
    if (wordsLeftInSentence_ == 0) {
      if (sentencesLeftInParagraph_ == 0) {
        if (column_ > 0) piece = "\n\n";
        sentencesLeftInParagraph_ = 3 + static_cast<int>(Next() % 5);
        column_ = 0;
      }
      --sentencesLeftInParagraph_;
      wordsLeftInSentence_ = 5 + static_cast<int>(Next() % 16);
      std::string word = Word();
      word[0] = static_cast<char>(word[0] - 'a' + 'A');
      piece += word;
    } else {
      piece += Word();
    }
    --wordsLeftInSentence_;
    if (wordsLeftInSentence_ == 0) {
      piece += '.';
    } else if (Next() % 9 == 0) {
      piece += ',';
    }
    // A space before the word, or a line break when the line is full.
    std::string spaced;
    if (column_ > 0 && piece[0] != '\n') {
      spaced = column_ + 1 + piece.size() > kLineWidth ? "\n" : " ";
      column_ = spaced == "\n" ? 0 : column_ + 1;
    }
    spaced += piece;
    const size_t lastBreak = spaced.rfind('\n');
    column_ = lastBreak == std::string::npos ? column_ + spaced.size()
                                             : spaced.size() - lastBreak - 1;
    out.append(spaced, 0, std::min(spaced.size(), end - out.size()));
  }
}
