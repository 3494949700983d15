// An installed product of the family for the hand-off tests: its registry values under
// HKEY_LOCAL_MACHINE and its program folder with the test bridge, both removed again when the
// owners go. Used by the unit tests and by the end-to-end tests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace handoff_test {

// The family's keys under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kOlderKey[] = L"Software\\Pellmark Software\\Orvane\\4.0";
inline constexpr wchar_t kCurrentKey[] = L"Software\\ORVANE Software\\Orvane";
inline constexpr wchar_t kCurrentFallbackKey[] = L"Software\\Pellmark Software\\Orvane\\5.0";

// Writes the family's values for its lifetime and deletes the vendor keys ("Software\ORVANE
// Software", "Software\Pellmark Software") afterwards. When either vendor key exists
// beforehand it writes nothing and `ready()` is false, so an existing installation is never
// touched.
class ScopedProductRegistry {
 public:
  ScopedProductRegistry();
  ~ScopedProductRegistry();
  ScopedProductRegistry(const ScopedProductRegistry&) = delete;
  ScopedProductRegistry& operator=(const ScopedProductRegistry&) = delete;

  bool ready() const { return ready_; }
  // A REG_SZ value with its terminator.
  bool SetText(const wchar_t* key, const wchar_t* name, const std::wstring& text);
  // The text's characters as REG_BINARY, without a terminator.
  bool SetUnterminated(const wchar_t* key, const wchar_t* name, const std::wstring& text);

 private:
  bool ready_ = false;
};

// A fresh folder under the Windows temporary folder, deleted with everything in it.
class ScopedFolder {
 public:
  ScopedFolder();
  ~ScopedFolder();
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  const std::wstring& path() const { return path_; }  // no trailing backslash
  std::wstring Join(const std::wstring& name) const { return path_ + L"\\" + name; }
  // Creates (or empties) a file below the folder; subfolders are made as needed.
  bool Touch(const std::wstring& name) const;

 private:
  std::wstring path_;
};

enum class BridgeKind {
  None,                    // no "Setup\instlink.dll"
  Probe,                   // the test bridge with probe_log.dll beside it
  ProbeWithoutDependency,  // the test bridge alone: it cannot load
  WithoutExport,           // a library without "instlinkCopySfx"
};

// "<temp>\Orvane X" with "Setup\instlink.dll" as `kind` says. The space in the name keeps paths
// honest.
class ProductFolder {
 public:
  explicit ProductFolder(BridgeKind kind);
  bool ok() const { return ok_; }
  const std::wstring& path() const { return path_; }
  std::wstring BridgePath() const { return path_ + L"\\Setup\\instlink.dll"; }
  std::wstring InstalledSetupPath() const { return path_ + L"\\Setup\\Sfx\\orvane.setup"; }

  // The bridge's answer from now on: `result`, and `status` unless absent.
  bool Answer(uint32_t result, std::optional<uint32_t> status = std::nullopt) const;
  // One line per call: "utf16 <path>" or "ansi <path>".
  std::vector<std::wstring> CallLog() const;

 private:
  ScopedFolder root_;
  std::wstring path_;
  bool ok_ = false;
};

// Windows path of a file the build made (the build passes host paths; Wine maps / to Z:).
std::wstring ProbeLibraryPath(const wchar_t* fileName);

}  // namespace handoff_test
