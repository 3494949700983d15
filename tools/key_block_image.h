// The key-block image moved into the package library; this name stays for the Windows floor
// benchmark (bench/stub) until it includes tools/package/key_block_image.h itself.
#pragma once
#include "tools/package/key_block_image.h"
