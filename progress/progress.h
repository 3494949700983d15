// The progress display's operations that the rest of the system calls. The Windows build links
// the real window (progress_display_win.cc); the native build links a recording fake for tests.
// Nothing here includes a Windows header.
#pragma once
#include <cstdint>

// Records the total (also when no display runs); with a bar, switches it from marquee to a
// determinate range of 0..total at position 0.
void SetProgressTotal(int32_t total);

// Moves the bar by `delta` bytes; does nothing when there is no bar.
void AdvanceProgress(int32_t delta);

// True while the display has a bar object.
bool ProgressHasBar();

// Closes the display: quit request, a wait of at most 3000 ms, then forced termination.
// Harmless when it was never started and when called again.
void CloseProgressDisplay();
