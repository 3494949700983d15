// The key block inside a stub's image: found by its magic among the image's sections, read to
// learn which keys an installer accepts, and written into the copy of the stub a build lays
// down (never into the input file).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "auth/signing.h"

// The offset of the one key block within the image's sections. False with a one-line reason
// when the bytes are not a PE image, or hold no key block, or more than one.
bool FindKeyBlock(const uint8_t* image, size_t size, size_t& offset, std::wstring& reason);

// The key set an installer (or a stub) carries: its file's key block. False with a reason;
// `unreadable` (optional) tells a file that cannot be opened or read from one without a block.
// A set with a key that fails CheckKeySet is refused too (the reason names the key).
bool ReadInstallerKeySet(const std::wstring& path, DsaKeySet& keys, std::wstring& reason,
                         bool* unreadable = nullptr);

// Writes `keys` into the stub's key block in place. False with a reason when it has none, or
// when a key of the set fails CheckKeySet (nothing is written then).
bool StampKeySet(std::vector<uint8_t>& stub, const DsaKeySet& keys, std::wstring& reason);

// "the published TEST key set" or "key set <SHA-256 fingerprint>"; "no keys" for an empty set.
std::string DescribeKeySet(const DsaKeySet& keys);
// True when the set is the project's published test set (recognised by its fingerprint).
bool IsPublishedTestSet(const DsaKeySet& keys);
