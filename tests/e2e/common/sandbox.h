// One test's private world: a temporary folder that the bootstrapper gets as TEMP and TMP, a
// report file for the probe, and the environment that carries both to the bootstrapper and on
// to the setup program it starts.
#pragma once
#include <string>
#include <vector>

#include "e2e/common/package_builder.h"
#include "e2e/common/probe_report.h"
#include "e2e/common/process_runner.h"
#include "e2e/common/scoped_temp_folder.h"

namespace e2e {

class Sandbox {
 public:
  Sandbox();

  const std::wstring& root() const { return root_.path(); }
  std::wstring Join(const std::wstring& name) const { return root_.Join(name); }
  const std::wstring& temp() const { return temp_; }      // root\temp
  const std::wstring& report() const { return report_; }  // root\report.txt
  EnvironmentBlock& environment() { return environment_; }

  // The probe's exit code for each start ("0x20000010,0"); see e2e_setup_probe.cc.
  void SetProbeExit(const std::wstring& codes) { environment_.Set(L"SFX_PROBE_EXIT", codes); }
  // The probe marks its own file read-only, so the bootstrapper cannot delete it.
  void SetProbeReadOnly() { environment_.Set(L"SFX_PROBE_READONLY", L"1"); }

  // Builds an installer named `fileName` inside the root; its full path, or empty on failure
  // (then `log` explains).
  std::wstring Build(const PackageSpec& spec, const std::wstring& fileName, std::string* log);

  // Runs a program (normally an installer) with this sandbox's environment. Empty `arguments`
  // give the bare quoted path as command line.
  RunOutcome Run(const std::wstring& program, const std::wstring& arguments,
                 RunOptions options = RunOptions());

  std::vector<ProbeRun> Runs() const { return ReadProbeReport(report_); }
  std::vector<std::wstring> Workspaces() const;  // what is left in temp()

 private:
  ScopedTempFolder root_;
  std::wstring temp_;
  std::wstring report_;
  EnvironmentBlock environment_;
};

}  // namespace e2e
