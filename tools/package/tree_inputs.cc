#include "tools/package/tree_inputs.h"
