// The driver's process-wide flags; only the driver and the hand-off touch them.
#pragma once

struct RunFlags {
  bool quiet = false;    // no message box of any kind; can only be set
  bool msiMode = false;  // exit code mapped to installer codes at the end
  bool autorun = false;  // relaunch path
};

RunFlags& ProcessRunFlags();
