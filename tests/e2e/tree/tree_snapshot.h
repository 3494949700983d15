// Folder trees on both sides of an install: writing a tree of files with set times, and a
// snapshot of a tree (every file's SHA-256, size and time, every folder) that compares the
// source with what an installer wrote, leftovers included.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace e2e {

// Relative path (UTF-8, '/'-separated) -> "folder", or "SIZE SHA256 tSECONDS" for a file.
using TreeSnapshot = std::map<std::string, std::string>;

// Everything under `root`, recursively. Times are the last-write times in whole seconds since
// 1970, which is what a package keeps.
TreeSnapshot SnapshotTree(const std::wstring& root);

// The same snapshot with `prefix` + '/' put before every path, and the folder `prefix`.
TreeSnapshot UnderFolder(const TreeSnapshot& snapshot, const std::string& prefix);

// Writes `bytes` at `path` (UTF-8, '/'-separated) under `root`, creating the folders on the
// way, and sets the file's last-write time to `seconds` since 1970.
bool WriteTreeFile(const std::wstring& root, const std::string& path, const std::string& bytes,
                   int64_t seconds);

// Creates the folder `path` (UTF-8, '/'-separated) under `root` and those on the way, `root`
// included (an empty `path`: `root` alone).
bool MakeTreeFolder(const std::wstring& root, const std::string& path);

// Bytes that no codec shrinks: a deterministic pseudo-random sequence.
std::string NoiseBytes(size_t length, uint32_t seed);

}  // namespace e2e
