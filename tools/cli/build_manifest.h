// The build manifest (installer.toml): everything `sfxpack build -c FILE` needs, in one file.
// Each key stands for the build option of the same name; paths are taken relative to the
// manifest's folder. Unknown keys, wrong types and missing required keys are errors that name
// the file, the line and the key. The format reference is docs/sfxpack.md.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct BuildManifest {
  // (option name, value) for every key present, paths already resolved; a list key gives one
  // pair per item, a true flag one pair with an empty value (a false one none).
  std::vector<std::pair<std::wstring, std::wstring>> options;
  // `entries`, in order, as written: the build's FILE arguments, taken from `folder`.
  std::vector<std::wstring> entries;
  bool hasEntries = false;
  std::wstring folder;  // the manifest's folder ("" for the current one)
};

// Reads and checks the manifest at `path`. False with a one-line `error` and `exitCode`
// (kExitReadError: unreadable; kExitUsage: not TOML, or a key is unknown, missing or mistyped).
bool LoadBuildManifest(const std::wstring& path, BuildManifest& manifest, std::wstring& error,
                       int& exitCode);

// The commented starting manifest that `sfxpack init` writes.
extern const char kStarterManifest[];
