// The bar's control on Windows: a msctls_progress32 child window driven by its messages.
#pragma once
#include <windows.h>

#include <memory>

#include "progress/progress_bar.h"

// Null when memory is short. The adapter does not own `control`; calls on a destroyed control
// fail harmlessly inside the window manager.
std::unique_ptr<ProgressControl> MakeProgressControl(HWND control);
