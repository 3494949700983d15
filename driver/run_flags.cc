#include "driver/run_flags.h"

RunFlags& ProcessRunFlags() {
  static RunFlags flags;
  return flags;
}
