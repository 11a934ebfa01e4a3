// Runs one fixed sequence of calls through the library and prints every result
// as the bits of a double, one per line: "<kind> <label> <16 hex digits>".
// Built for Linux and for Windows, so that the two outputs can be compared.
// On Windows, "--x87-53" first sets the x87 unit to the 53-bit precision that
// MSVC programs run it at: the MinGW runtime's exp and log, which the DLL
// links in, compute on the x87 unit at whatever precision the host has set.
// It sets the control word itself: the 64-bit runtime's _controlfp ignores
// the precision.
//
// kind "exact": counts, codes, hit counts, widths, centres, weights and their
// products, none of which depends on the value of exp, only on comparisons.
// kind "exp": outputs and activations, which carry the platform's exp.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kova.h"

namespace {

void Print(const char* kind, const std::string& label, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  std::printf("%s %s %016" PRIx64 "\n", kind, label.c_str(), bits);
}

void Exact(const std::string& label, double value) {
  Print("exact", label, value);
}

void WithExp(const std::string& label, double value) {
  Print("exp", label, value);
}

// Inputs from a 32-bit linear congruential generator, scaled by a power of
// two, so that both platforms see exactly the same coordinates.
class Inputs {
 public:
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) * 0x1p-21 - 4.0;
  }

 private:
  uint32_t state_ = 12345u;
};

struct Setup {
  int inputSize;
  double overlap, threshold, weakLimit;
  int maxAge;
};

// Points around three cluster centres, a few far away.
void Sample(Inputs& in, int t, std::vector<double>& x) {
  const double centre = (t % 3) * 3.0 - 3.0 + (t % 17 == 0 ? 20.0 : 0.0);
  for (double& v : x) v = centre + in.Next() * 0.5;
}

void Maintain(const char* key, const std::string& at, int t,
              const std::vector<std::vector<double>>& probes) {
  Exact(at + ".Shrink", Shrink(key));
  Exact(at + ".CW", CW(key));
  for (std::size_t p = 0; p < probes.size(); ++p) {
    WithExp(at + ".GetPredict" + std::to_string(p),
            GetPredict(key, probes[p].data(), 0));
  }
  WithExp(at + ".GetOut", GetOut(key));
  Exact(at + ".GetDet", GetDet(key));
  Exact(at + ".KillOlds", KillOlds(key, t));
  Exact(at + ".KillWeaks", KillWeaks(key));
  Exact(at + ".SizeOfNet", SizeOfNet(key));
}

void Dump(const char* key, const std::string& net, int inputSize) {
  const int n = SizeOfNet(key);
  for (int i = 0; i < n; ++i) {
    const std::string at = net + ".neuron" + std::to_string(i);
    Exact(at + ".Sigma2", GetSigma2(key, i));
    Exact(at + ".A", GetA(key, i));
    Exact(at + ".w", Getw(key, i));
    for (int k = 0; k < inputSize; ++k) {
      Exact(at + ".Mu" + std::to_string(k), GetMuElement(key, i, k));
    }
    for (int j : {0, i, n - 1}) {
      WithExp(at + ".GetGaussian" + std::to_string(j), GetGaussian(key, i, j));
    }
  }
}

void Run(const Setup& s, int index, Inputs& in) {
  static char keys[4][8] = {"net0", "net1", "net2", "net3"};
  const char* key = keys[index % 4];
  const std::string net = keys[index % 4];
  Exact(net + ".CreateNet", CreateNet(key, s.inputSize, s.overlap, s.threshold,
                                      s.weakLimit, s.maxAge));
  std::vector<std::vector<double>> probes(3, std::vector<double>(s.inputSize));
  for (auto& p : probes) Sample(in, 1, p);
  std::vector<double> x(static_cast<std::size_t>(s.inputSize));
  for (int t = 1; t <= 600; ++t) {
    Sample(in, t, x);
    const std::string at = net + ".t" + std::to_string(t);
    Exact(at + ".TrainNet", TrainNet(key, x.data(), t % 7, t));
    Exact(at + ".SizeOfNet", SizeOfNet(key));
    if (t % 100 == 0) Maintain(key, at, t, probes);
  }
  Dump(key, net, s.inputSize);
  Exact(net + ".DestroyNet", DestroyNet(key));
}

#ifdef _WIN32
void SetX87PrecisionTo53Bits() {
  constexpr uint16_t kPrecisionBits = 0x0300;
  constexpr uint16_t k53Bits = 0x0200;
  uint16_t control;
  asm volatile("fnstcw %0" : "=m"(control));
  control = static_cast<uint16_t>((control & ~kPrecisionBits) | k53Bits);
  asm volatile("fldcw %0" : : "m"(control));
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  if (argc > 1 && std::strcmp(argv[1], "--x87-53") == 0) {
    SetX87PrecisionTo53Bits();
  }
#else
  (void)argc;
  (void)argv;
#endif
  const Setup setups[] = {
      {1, 0.5, 0.7, 0.01, 300},
      {3, 0.3, 0.5, 0.02, 200},
      {8, 0.8, 0.9, 0.0, 1000},
      {2, 0.6, 1.0, 0.0, 50},  // Threshold 1: every input grows a neuron
  };
  Inputs in;
  for (int i = 0; i < 4; ++i) Run(setups[i], i, in);
  return 0;
}
