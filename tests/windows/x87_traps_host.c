/*
 * A 32-bit host that unmasked x87 exceptions: all but precision, and
 * Delphi's default control word (0x1332: invalid, zero-divide and overflow
 * unmasked). Results that an x87 load would trap on, a subnormal width, a
 * subnormal product of widths and a staged signalling NaN, must come back
 * without a trap, in st(0) exactly as for a host that masks everything (the
 * signalling NaN quiet, as the header says), with the host's control word
 * kept and no exception flag raised. Entry points that return an int and move
 * subnormals inside run the same way. The results are read as st(0) holds
 * them, through pointers that return long double (an 80-bit store, which
 * raises nothing), so that the host's own stores cannot trap either; the
 * pointers come from GetProcAddress, as a host that loads the DLL gets them.
 * Prints each failure; exits with the number of failures.
 */
#define WIN32_LEAN_AND_MEAN
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "kova.h"

typedef long double(__stdcall* KeyResult)(const char*);
typedef long double(__stdcall* KeyIndexResult)(const char*, int);

static char key[] = "x87";
static int failures = 0;

static unsigned short ControlWord(void) {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
static unsigned short StatusWord(void) {
  unsigned short word;
  __asm__ volatile("fnstsw %0" : "=m"(word));
  return word;
}
static void SetControlWord(unsigned short word) {
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word));
}

/* The 80 bits of st(0), without the padding of long double. */
typedef struct {
  unsigned char bytes[10];
} Extended;

static Extended Bits(long double v) {
  Extended e;
  memcpy(e.bytes, &v, sizeof e.bytes);
  return e;
}

/* A signalling NaN with payload 1 as st(0) holds it after an x87 load:
   quiet, with the payload moved to the top of the fraction. The host sets
   the double's bits with memcpy: its own x87 moves would quiet it. */
static const uint64_t kSignallingNaN = 0x7ff0000000000001u;
static const Extended kQuietedNaN = {
    {0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xff, 0x7f}};

struct Case {
  const char* what;
  long double (*call)(void);
  Extended expected; /* what a host that masks everything gets */
};

typedef void (*AnyFunction)(void);

static AnyFunction Entry(const char* name) {
  return (AnyFunction)GetProcAddress(GetModuleHandleA("KOVA.dll"), name);
}
static long double Sigma2OfSubnormal(void) {
  return ((KeyIndexResult)Entry("GetSigma2"))(key, 1);
}
static long double DetOfSubnormal(void) {
  return ((KeyResult)Entry("GetDet"))(key);
}
static long double StagedSignallingNaN(void) {
  return ((KeyIndexResult)Entry("GetXElement"))(key, 0);
}
static long double ShrinkToSubnormals(void) { return Shrink(key); }
static long double SaveSubnormals(void) {
  char buffer[256];
  return SaveNet(key, buffer, sizeof buffer);
}

static void Check(int ok, const char* what, unsigned short word) {
  if (ok) return;
  printf("FAIL: %s, control word %04x\n", what, word);
  ++failures;
}

/* Two neurons 1e-160 apart, which never absorb an input (Threshold above
   1): the second one's width is fitted to a squared distance of 1e-320. */
static void Grow(void) {
  const double x0[1] = {0.0}, x1[1] = {1e-160};
  double staged[1];
  CreateNet(key, 1, 0.5, 1.5, 0.0, 100);
  TrainNet(key, x0, 0, 1);
  TrainNet(key, x1, 0, 2);
  memcpy(staged, &kSignallingNaN, sizeof staged);
  GetPredict(key, staged, 0);
}

int main(void) {
  static const unsigned short kHostile[] = {0x0360, 0x1332};
  /* Shrink first: it makes both widths subnormal, and then changes nothing. */
  struct Case cases[] = {
      {"Shrink to subnormal widths", ShrinkToSubnormals, {{0}}},
      {"GetSigma2 of a subnormal width", Sigma2OfSubnormal, {{0}}},
      {"GetDet of subnormal widths", DetOfSubnormal, {{0}}},
      {"GetXElement of a staged signalling NaN", StagedSignallingNaN,
       kQuietedNaN},
      {"SaveNet of subnormal widths", SaveSubnormals, {{0}}},
  };
  const int n = (int)(sizeof cases / sizeof cases[0]);
  const unsigned short masked = ControlWord();
  unsigned h;
  int i;
  Grow();
  for (i = 0; i < n; ++i) {
    const Extended masked_result = Bits(cases[i].call());
    if (cases[i].call == StagedSignallingNaN) {
      Check(memcmp(&masked_result, &kQuietedNaN, sizeof kQuietedNaN) == 0,
            "the signalling NaN comes back as documented", masked);
    }
    cases[i].expected = masked_result;
  }
  for (h = 0; h < sizeof kHostile / sizeof kHostile[0]; ++h) {
    for (i = 0; i < n; ++i) {
      Extended result;
      unsigned short host, control, status;
      printf("%s, control word %04x\n", cases[i].what, kHostile[h]);
      fflush(stdout);
      SetControlWord(kHostile[h]);
      host = ControlWord(); /* with the bits that always read as set */
      result = Bits(cases[i].call());
      control = ControlWord();
      status = StatusWord();
      SetControlWord(masked);
      Check(memcmp(&result, &cases[i].expected, sizeof result) == 0,
            cases[i].what, kHostile[h]);
      Check(control == host, "the control word is kept", kHostile[h]);
      Check((status & 0xbf) == 0, "no flag raised or pending", kHostile[h]);
    }
  }
  DestroyNet(key);
  printf("%d failed\n", failures);
  return failures;
}
