// Builds a real installer with sfxpack.exe (run under Wine from the test): the built stub, a
// setup program (the probe by default) and extra files, signed with the test key.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct PackageSpec {
  PackageSpec();  // the built stub, the probe, the test key; sfxpack's default template
  std::wstring stub;
  std::wstring setup;
  std::wstring name = L"Probe Package";
  std::optional<std::wstring> commandTemplate;  // --template; none: sfxpack's default
  std::wstring key;
  std::wstring closing;             // --closing binary|digest|text; empty: sfxpack's default
  std::vector<std::wstring> files;  // further entries
};

// Runs sfxpack build. True on success; otherwise `log` (when given) holds the command line,
// the exit code and sfxpack's output, for the test's failure message.
bool BuildPackage(const PackageSpec& spec, const std::wstring& output, std::string* log = nullptr);

}  // namespace e2e
