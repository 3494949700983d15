#include "archive/tree_reader.h"
