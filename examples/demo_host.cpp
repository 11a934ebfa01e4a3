// A small host: loads the library at run time by name, trains a network on a
// stream of two-dimensional points from two clusters, maintains it and asks
// it about a few points.
//
// Usage: kova_demo [path-to-libkova]   (default: libkova.so.1 on the loader's
// search path)
#include <dlfcn.h>

#include <cmath>
#include <cstdio>

#include "kova.h"

namespace {

// The entry points the demo uses, found by name.
struct Kova {
  decltype(&CreateNet) createNet;
  decltype(&TrainNet) trainNet;
  decltype(&SizeOfNet) sizeOfNet;
  decltype(&Shrink) shrink;
  decltype(&KillOlds) killOlds;
  decltype(&GetPredict) getPredict;
  decltype(&GetA) getA;
  decltype(&GetSigma2) getSigma2;
  decltype(&GetMuElement) getMu;
  decltype(&DestroyNet) destroyNet;
};

template <typename Fn>
bool Find(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  if (fn == nullptr) std::fprintf(stderr, "missing entry point %s\n", name);
  return fn != nullptr;
}

bool Load(void* lib, Kova& k) {
  return Find(lib, "CreateNet", k.createNet) &&
         Find(lib, "TrainNet", k.trainNet) &&
         Find(lib, "SizeOfNet", k.sizeOfNet) && Find(lib, "Shrink", k.shrink) &&
         Find(lib, "KillOlds", k.killOlds) &&
         Find(lib, "GetPredict", k.getPredict) && Find(lib, "GetA", k.getA) &&
         Find(lib, "GetSigma2", k.getSigma2) &&
         Find(lib, "GetMuElement", k.getMu) &&
         Find(lib, "DestroyNet", k.destroyNet);
}

// A deterministic point near one of two cluster centres.
void Sample(int t, double x[2]) {
  const double cx = (t % 3 == 0) ? 4.0 : -2.0;
  x[0] = cx + std::sin(t * 1.7) * 0.8;
  x[1] = 1.0 + std::cos(t * 2.3) * 0.8;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "libkova.so.1";
  void* lib = dlopen(path, RTLD_NOW);
  if (lib == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  Kova k{};
  if (!Load(lib, k)) return 1;

  static const char key[] = "demo";
  if (k.createNet(key, 2, 0.5, 0.7, 0.01, 600) < 1.0) return 1;
  int grown = 0;
  for (int t = 1; t <= 1000; ++t) {
    double x[2];
    Sample(t, x);
    const int before = k.sizeOfNet(key);
    k.trainNet(key, x, 0, t);
    grown += k.sizeOfNet(key) - before;
    if (t % 250 == 0) {
      k.shrink(key);
      k.killOlds(key, t);
    }
  }
  std::printf("trained 1000 points: %d neurons grown, %d kept\n", grown,
              k.sizeOfNet(key));
  double minWidth = KOVA_INITIAL_SIGMA2, maxWidth = 0.0;
  int maxHits = 0;
  for (int i = 0; i < k.sizeOfNet(key); ++i) {
    minWidth = std::fmin(minWidth, k.getSigma2(key, i));
    maxWidth = std::fmax(maxWidth, k.getSigma2(key, i));
    if (k.getA(key, i) > maxHits) maxHits = k.getA(key, i);
  }
  std::printf("widths from %.4f to %.4f, most hits on one neuron: %d\n",
              minWidth, maxWidth, maxHits);
  const double probes[][2] = {{4.0, 1.0}, {-2.0, 1.0}, {1.0, 1.0}, {9.0, 9.0}};
  for (const auto& p : probes) {
    std::printf("output at (%5.1f, %5.1f): %.6f\n", p[0], p[1],
                k.getPredict(key, p, 0));
  }
  k.destroyNet(key);
  dlclose(lib);
  return 0;
}
