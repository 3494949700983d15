// Reading what e2e_setup_probe.exe recorded: one ProbeRun per start, in order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct ProbeFile {
  std::wstring name;
  uint64_t size = 0;
  int64_t time = 0;  // last write, seconds since 1970-01-01 00:00 UTC
};

struct ProbeRun {
  std::wstring commandLine;  // exactly as GetCommandLineW gave it
  std::wstring currentFolder;
  std::wstring exe;     // the probe's own full path
  std::wstring temp;    // its TEMP variable
  std::wstring user;    // its user's SID, "S-1-5-..."
  std::wstring dacl;    // its folder's DACL in SDDL form ("D:P(A;;FA;;;BA)...")
  std::vector<ProbeFile> files;  // the files beside it (no folders)

  const ProbeFile* Find(const std::wstring& name) const;
};

// Empty when the file is missing (the probe never ran).
std::vector<ProbeRun> ReadProbeReport(const std::wstring& path);

}  // namespace e2e
