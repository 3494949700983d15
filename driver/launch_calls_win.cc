#include "driver/launch_calls.h"

LaunchCalls& LaunchCallsSlot() {
  static LaunchCalls calls = {CreateProcessW, ResumeThread, WaitForSingleObject,
                              GetExitCodeProcess, TerminateProcess};
  return calls;
}
