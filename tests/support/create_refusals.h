// The parameters CreateNet must refuse, and the code for each: shared by the
// native tests and the Windows host, so that both hold the DLL and the shared
// library to the same cases.
#pragma once

#include "bits.h"
#include "kova.h"

struct CreateRefusal {
  const char* what;
  int inputSize;
  double overlap, threshold, weakLimit;
  double expected;
};

constexpr CreateRefusal kCreateRefusals[] = {
    {"InputSize 0", 0, 0.5, 0.5, 0.1, KOVA_BAD_INPUT_SIZE},
    {"InputSize negative", -3, 0.5, 0.5, 0.1, KOVA_BAD_INPUT_SIZE},
    {"InputSize 101", KOVA_MAX_INPUTS + 1, 0.5, 0.5, 0.1, KOVA_BAD_INPUT_SIZE},
    {"Overlap 0", 2, 0.0, 0.5, 0.1, KOVA_BAD_ARGUMENT},
    {"Overlap 1", 2, 1.0, 0.5, 0.1, KOVA_BAD_ARGUMENT},
    {"Overlap negative", 2, -0.5, 0.5, 0.1, KOVA_BAD_ARGUMENT},
    {"Overlap above 1", 2, 1.5, 0.5, 0.1, KOVA_BAD_ARGUMENT},
    {"Overlap NaN", 2, kNaN, 0.5, 0.1, KOVA_BAD_ARGUMENT},
    {"Overlap infinite", 2, kInf, 0.5, 0.1, KOVA_BAD_ARGUMENT},
    {"Threshold NaN", 2, 0.5, kNaN, 0.1, KOVA_BAD_ARGUMENT},
    {"WeakLimit NaN", 2, 0.5, 0.5, kNaN, KOVA_BAD_ARGUMENT},
    {"InputSize checked first", 0, kNaN, kNaN, kNaN, KOVA_BAD_INPUT_SIZE},
};
