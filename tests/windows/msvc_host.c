/*
 * A host linked against an import library alone: it includes kova.h and
 * calls every entry point by its declaration. It is built twice: compiled
 * for the MSVC ABI and linked by an MSVC-style linker against KOVA.lib (with
 * /SAFESEH on 32 bits, as MSVC links 32-bit programs), and compiled by MinGW
 * against libKOVA.dll.a. Loading it proves that every symbol the header makes
 * the compiler reference is imported under a name KOVA.dll exports. It has
 * no C runtime: its entry point returns the number of failed checks as the
 * exit code.
 */
#include "kova.h"

/* The C runtime defines this for programs that use floating point. */
int _fltused;

static int failures;

static void Check(int ok) { failures += !ok; }

int Start(void) {
  static const char key[] = "msvc";
  static const char copy[] = "copy";
  static char saved[256];
  const double x[2] = {1.0, 2.0};
  const double y[2] = {1.5, 2.5};
  Check(DeleteNeuron(key, 0) == KOVA_EMPTY_REGISTRY);
  Check(CreateNet(key, 2, 0.5, 0.9, 0.0, 100) == 1.0);
  Check(GetNetsNumber() == 1 && NetName(0) == key && NetNumber(key) == 0);
  Check(GetInputVectorSize(key) == 2);
  Check(TrainNet(key, x, 0, 1) == KOVA_INITIAL_SIGMA2);
  Check(TrainNet(key, y, 0, 2) == 0.0 && SizeOfNet(key) == 1);
  Check(Shrink(key) == KOVA_OK && CW(key) == KOVA_OK);
  Check(GetPredict(key, x, 0) > 0.0 && GetOut(key) > 0.0 && GetDet(key) > 0.0);
  Check(GetGaussian(key, 0, 0) == 1.0);
  Check(GetSigma2(key, 0) == 50.0 && Getw(key, 0) == 1.0 && GetA(key, 0) == 2);
  Check(GetMuElement(key, 0, 1) == 2.0 && GetXElement(key, 1) == 2.0);
  Check(WReset(key) == KOVA_OK && AEqual(key) == KOVA_OK);
  Check(KillWeaks(key) == KOVA_OK && KillOlds(key, 1) == KOVA_OK);
  Check(SaveNet(key, 0, 0) == 116 && SaveNet(key, saved, 256) == 116);
  Check(LoadNet(copy, saved, 116) == 2.0 && GetA(copy, 0) == 1);
  Check(DestroyNet(copy) == 1);
  {
    const double rows[4] = {1.0, 2.0, 1.5, 2.5};
    const int times[2] = {3, 4};
    double results[2];
    Check(TrainNetMany(key, rows, 2, 0, times, results) == 2);
    Check(results[0] == 1.0 && results[1] == 0.0 && GetA(key, 0) == 3);
    Check(GetPredictMany(key, rows, 2, results) == 2 && results[0] > 0.0);
    Check(GetLogPredictMany(key, rows, 2, results) == 2 && results[0] == 0.0);
    Check(GetLogPredict(key, y, results) == KOVA_OK && results[0] < 0.0);
  }
  Check(DeleteNeuron(key, 0) == 0);
  Check(DestroyNet(key) == 0);
  return failures;
}
