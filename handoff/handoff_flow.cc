// The hand-off to an installed product: recognise the package, find the product, call its bridge.
#include <windows.h>

#include "handoff/handoff.h"
#include "base/text_helpers.h"
#include "base/result_codes.h"
#include "progress/progress.h"

namespace {

constexpr wchar_t kBusyText[] =
    L"Setup cannot be started at this time.\norvane! is currently updating.\n"
    L"Please wait until it finishes and run setup again.";
constexpr wchar_t kBusyCaption[] = L"Setup Selfextract";

// The suite edition's package carries a program part and, as its first product descriptor in
// the file system's order, "prod-zlt.zpv". A package whose first descriptor is another
// edition's is not the suite's, even when "prod-zlt.zpv" is there too.
bool WorkspaceHoldsSuiteDescriptor(const std::wstring& workspace) {
  std::wstring descriptor;
  return HasPartFile(workspace) && FindProductDescriptor(workspace, &descriptor) &&
         CompareStringOrdinal(descriptor.c_str(), -1, L"prod-zlt.zpv", -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

HandoffOutcome HandOffToInstalledProduct(const std::wstring& workspace, bool quiet,
                                         std::wstring& setupPath, std::wstring& setupCommandLine,
                                         uint32_t& setupExitCode) {
  HandoffOutcome outcome;
  if (!WorkspaceHoldsSuiteDescriptor(workspace)) return outcome;
  InstalledProduct product;
  if (!FindInstalledProduct(product)) return outcome;

  uint32_t bridgeResult = 0;
  if (!CallInstalledBridge(product.programFolder, setupPath, product.legacyEdition, setupExitCode,
                           bridgeResult)) {
    return outcome;
  }

  // A busy product stops the run whatever the bridge returned. The notice is this run's only
  // message: the driver's report must not show another.
  if (setupExitCode == kResultProductBusy) {
    CloseProgressDisplay();
    if (!quiet) ShowBusyNotice(kBusyText, kBusyCaption, MB_ICONERROR);
    outcome.decision = HandoffDecision::Stop;
    outcome.silenceReport = true;
    return outcome;
  }
  if (bridgeResult != 0) return outcome;

  setupPath = JoinPath(product.programFolder, L"Setup\\Sfx\\orvane.setup");
  setupCommandLine += L" /spawnfordeleter";
  outcome.decision = HandoffDecision::Replaced;
  return outcome;
}
