// The entry points the demo calls, found by name in a library loaded at run
// time, as a host that ships without linking against KOVA does.
#pragma once

#include <string>

#include "kova.h"

struct KovaApi {
  decltype(&CreateNet) createNet;
  decltype(&DestroyNet) destroyNet;
  decltype(&TrainNetMany) trainNetMany;
  decltype(&SizeOfNet) sizeOfNet;
  decltype(&Shrink) shrink;
  decltype(&CW) cw;
  decltype(&KillWeaks) killWeaks;
  decltype(&KillOlds) killOlds;
  decltype(&GetPredictMany) getPredictMany;
  decltype(&GetSigma2) getSigma2;
  decltype(&GetMuElement) getMuElement;
  decltype(&GetA) getA;
  decltype(&SaveNet) saveNet;
};

// Loads the library `name` (a file name for the loader's search path, or a
// path) and finds every entry point above. Returns false and says why in
// `error` when it cannot.
bool LoadKova(const char* name, KovaApi& api, std::string& error);

// The library the demo hosts load: the file KOVA_LIBRARY names, or
// libkova.so.1 from the loader's search path.
const char* KovaLibraryName();
