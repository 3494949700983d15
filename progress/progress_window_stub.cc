// Placeholder display: records the total and shows nothing.
#include "progress/progress.h"
#include "progress/progress_window.h"

namespace {
int32_t g_total = 0;
}

void RegisterProgressWindowClass(HINSTANCE) {}
bool RegisterProgressBarClass(HINSTANCE) { return true; }
uint32_t StartProgressDisplay() { return 0; }
void SetProgressTotal(int32_t total) { g_total = total; }
void AdvanceProgress(int32_t) {}
bool ProgressHasBar() { return false; }
void CloseProgressDisplay() {}
