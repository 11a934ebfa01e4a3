// The DLL's load and unload notification. The registry is a static object
// that the runtime constructs before the first notification and destroys
// after the last, and its locks are SRW locks that start zeroed, so there is
// nothing to do here, no lock is taken and loading never fails.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
