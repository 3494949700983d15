// Reading packages that have not been authenticated yet: what sfxpack's readers decode before
// the closing signature has been checked, and its bounds.
#include <gtest/gtest.h>
