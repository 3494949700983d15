#include <windows.h>

#include <cstdlib>
#include <exception>

#include "driver/run.h"

// What std::terminate does by default: abort at once. libstdc++'s verbose handler writes the
// exception's demangled type to stderr, which this windowed program does not have, and brings
// the whole C++ demangler (about 45 KiB) into the bootstrapper. Defined here, the library's
// own (and with it the demangler) is never linked: the library as configured with
// --disable-libstdcxx-verbose, for this program only.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR argumentText, int) {
  return RunBootstrapper(instance, argumentText);
}
