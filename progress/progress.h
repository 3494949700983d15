// The progress display's operations that the rest of the system calls. The Windows build links
// the real window (progress_display_win.cc); the native build links a recording fake for tests.
// Nothing here includes a Windows header.
#pragma once
#include <cstdint>

// The bytes to come: with a bar, switches it from marquee to a determinate range of 0..total at
// position 0 (the portable backend records the total for tests). The real display shows the new
// range before returning, waiting at most a second for a window thread that does not answer.
void SetProgressTotal(int32_t total);

// Moves the bar by `delta` bytes; does nothing when there is no bar. Never waits: the real
// display shows the advance soon after, and advances it has not shown yet add up.
void AdvanceProgress(int32_t delta);

// True while the display has a bar object.
bool ProgressHasBar();

// Closes the display: a close request to the window thread and a wait of at most 3000 ms for it
// to end; a thread that has not ended by then is left to end by itself. Harmless when it was
// never started and when called again.
void CloseProgressDisplay();
