// The smallest PE image that `sfxpack build` accepts as a stub, for the benchmarks' packages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> MinimalStub();
