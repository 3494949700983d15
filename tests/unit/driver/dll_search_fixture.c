/* A DLL that sits beside the test program, as a planted DLL would sit beside an installer. */
__declspec(dllexport) int DllSearchFixture(void) { return 42; }
