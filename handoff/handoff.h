// Hand-off to an installed product's bridge library, for the suite edition's package.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/scoped_override_for_testing.h"

enum class HandoffDecision {
  Unchanged,  // run the workspace's setup as planned
  Replaced,   // setupPath and setupCommandLine now name the installed product's copy
  Stop,       // the product is busy: stop the run with result 5; setupExitCode holds the status
};

struct HandoffOutcome {
  HandoffDecision decision = HandoffDecision::Unchanged;
  bool silenceReport = false;  // the run shows no report of its own from here on (Stop only)
};

// Runs once, after unpacking and before the launch loop. `quiet`: the run shows no message box.
// `setupExitCode` doubles as the bridge's status destination.
//
// Nothing changes unless the workspace holds a "part-prg*.zpv" file and its first "prod-*.zpv"
// file is "prod-zlt.zpv", an installed product of the family is found in the machine's registry
// and its "Setup\instlink.dll" loads and exports "instlinkCopySfx". The bridge then gets
// `setupPath` (8-bit text for the legacy edition, UTF-16 otherwise) and the address of the
// status:
// - status 0x2000000a (busy, whatever the result): the progress display is closed, the busy
//   notice shown unless the run is quiet, and the decision is Stop with the report silenced
//   (the notice is the run's only message);
// - result 0: `setupPath` becomes "<program folder>\Setup\Sfx\orvane.setup" and
//   `setupCommandLine` gets " /spawnfordeleter" appended (Replaced);
// - any other result: Unchanged.
// Every failure before the call is silent. The registry is only read; the bridge library is
// unloaded again before this returns.
HandoffOutcome HandOffToInstalledProduct(const std::wstring& workspace, bool quiet,
                                         std::wstring& setupPath, std::wstring& setupCommandLine,
                                         uint32_t& setupExitCode);

// ---------------------------------------------------------------------------------------------
// The steps of the hand-off, one file each; declared here for the flow and for their tests.

// True when `folder` holds an entry matching "part-prg*.zpv".
bool HasPartFile(const std::wstring& folder);

// The name of the first entry matching "prod-*.zpv" in `folder`, in the file system's order.
bool FindProductDescriptor(const std::wstring& folder, std::wstring* name);

struct InstalledProduct {
  std::wstring programFolder;  // as stored, no trailing backslash needed
  bool legacyEdition = false;  // the older generation's "zk_pro", "zk_net" or "zk_srv"
};

// Looks for an installed product of the family under HKEY_LOCAL_MACHINE: the older generation's
// key when it names a legacy edition, else the first current-generation key that opens, when the
// edition read last is "zlt". False (and `product` untouched) when there is none or it has no
// readable folder value.
bool FindInstalledProduct(InstalledProduct& product);

// Registry value sizes announced to the query, in UTF-16 characters.
constexpr size_t kProductValueChars = 100;
constexpr size_t kFolderValueChars = 260;

// Text of a registry value whose query filled `byteCount` bytes of `data`, whatever the value's
// type: it ends at the first zero character or at the end of the data, whichever comes first, so
// an unterminated value never reads past what was filled. An odd last byte is dropped.
std::wstring TextFromRegistryData(const wchar_t* data, size_t byteCount);

// Loads "<programFolder>\Setup\instlink.dll" with its own folder searched for its dependencies,
// calls "instlinkCopySfx" with `setupPath` (8-bit text when `ansiPath`, UTF-16 otherwise) and the
// address of `status`, stores the export's return value (0 for success) in `result`, and unloads
// the library again. False, with `status` and `result` untouched, when the folder is not a fully
// qualified path, or the library does not load or lacks the export.
bool CallInstalledBridge(const std::wstring& programFolder, const std::wstring& setupPath,
                         bool ansiPath, uint32_t& status, uint32_t& result);

// Shows the busy notice: a message box with no owner window. The style holds MB_ICONERROR.
void ShowBusyNotice(const wchar_t* text, const wchar_t* caption, uint32_t style);

// Test seam: what ShowBusyNotice does, replaced for a scope by ScopedBusyNoticeHookForTesting.
// One thread only.
using BusyNoticeHook = void (*)(const wchar_t* text, const wchar_t* caption, uint32_t style);
BusyNoticeHook& BusyNoticeSlot();  // the message box unless a test installed another
using ScopedBusyNoticeHookForTesting = ScopedOverrideForTesting<BusyNoticeSlot>;
