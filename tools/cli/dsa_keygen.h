// New DSA key sets for signing packages: four independent keys, each with its own 1024-bit
// prime p, 160-bit prime q dividing p - 1, generator g of order q, private x and public y.
#pragma once
#include <string>
#include <vector>

#include "auth/signing.h"

// False when the generator fails (the random source or the arithmetic); `error` says why.
bool GenerateDsaKeySet(int count, std::vector<DsaKeyPair>& keys, std::string& error);

// The key file text, in the format ParseKeyFile reads and the build takes as SFX_KEY_FILE:
// with the private values x, or without them for the public file.
std::string KeySetJson(const std::vector<DsaKeyPair>& keys, bool withPrivate);
