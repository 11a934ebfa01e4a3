/*
 * Loading KOVA.dll leaves the loading thread's x87 control word alone, as
 * the runtime's start-up code and the library's static objects run. The host
 * has no C runtime, whose own start-up code would reset the x87 unit itself.
 * Its entry point returns the number of failed checks as the exit code.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static unsigned short ControlWord(void) {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

int Start(void) {
  /* Round to nearest at 24 bits, all exceptions masked: no default. */
  const unsigned short host = 0x007f;
  int failures = 0;
  __asm__ volatile("fldcw %0" : : "m"(host));
  failures += LoadLibraryA("KOVA.dll") == NULL;
  failures += ControlWord() != host;
  return failures;
}
