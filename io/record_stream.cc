#include "io/record_stream.h"
