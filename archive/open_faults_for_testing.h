// A seam for the tests of SfxArchive::Open: a hook called at the start of the signature check
// (on the checking thread when the two run side by side) and at the start of the reading, that
// may throw, so that the paths where one side fails while the other runs are reached.
#pragma once
#include "base/scoped_override_for_testing.h"

enum class OpenSide { Check, Reading };
using OpenFaultHook = void (*)(OpenSide side);

// Null (the default) injects nothing.
OpenFaultHook& OpenFaultHookSlot();
using ScopedOpenFaultForTesting = ScopedOverrideForTesting<OpenFaultHookSlot>;
