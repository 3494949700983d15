// Start-up of the progress window (Windows only): the driver registers the two window classes
// with its module instance and then starts the display on its own thread.
#pragma once
#include <windows.h>

#include <cstdint>

void RegisterProgressWindowClass(HINSTANCE instance);
bool RegisterProgressBarClass(HINSTANCE instance);
// Starts the UI thread and creates the foreground event. Returns 0.
uint32_t StartProgressDisplay();
