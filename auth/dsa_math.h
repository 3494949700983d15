// Crypto++ integers for the DSA code of this unit (private to auth/).
#pragma once
#include <cryptopp/integer.h>

#include <cstdint>
#include <vector>

inline CryptoPP::Integer IntegerFromBytes(const uint8_t* bytes, size_t length) {
  return length == 0 ? CryptoPP::Integer::Zero()
                     : CryptoPP::Integer(bytes, length, CryptoPP::Integer::UNSIGNED);
}

inline CryptoPP::Integer IntegerFromBytes(const std::vector<uint8_t>& bytes) {
  return IntegerFromBytes(bytes.data(), bytes.size());
}
