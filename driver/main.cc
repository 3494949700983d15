#include <windows.h>

#include "driver/run.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR argumentText, int) {
  return RunBootstrapper(instance, argumentText);
}
