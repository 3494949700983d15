// Hand-off to an installed product's bridge library, for the suite edition's package.
#pragma once
#include <cstdint>
#include <string>

enum class HandoffDecision {
  Unchanged,  // run the workspace's setup as planned
  Replaced,   // setupPath and setupCommandLine now name the installed product's copy
  Stop,       // the product is busy: stop the run with result 5; setupExitCode holds the status
};

// Runs once, after unpacking and before the launch loop. `setupExitCode` doubles as the bridge's
// status destination.
HandoffDecision HandOffToInstalledProduct(const std::wstring& workspace, std::wstring& setupPath,
                                          std::wstring& setupCommandLine,
                                          uint32_t& setupExitCode);

constexpr int32_t kHandoffStopResult = 5;
