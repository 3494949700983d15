// The allocator the LZMA SDK's decoder and encoder are given: new without exceptions, so that
// running out of memory comes back as the SDK's SZ_ERROR_MEM. Defined with the decoder, which
// every program that reads records links.
#pragma once
#include <LzmaDec.h>

extern ISzAlloc g_lzmaAllocator;
