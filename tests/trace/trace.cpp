// Runs one fixed sequence of calls through the library and prints every result
// as the bits of a double, one per line: "<kind> <label> <16 hex digits>".
// Built for Linux and for Windows, so that the two outputs can be compared.
// On Windows, "--x87-53" first sets the x87 unit to the 53-bit precision that
// MSVC programs run it at: the MinGW runtime's exp and log, which the DLL
// links in, compute on the x87 unit at whatever precision the host has set.
//
// kind "exact": counts, codes, hit counts, widths, centres, weights and their
// products, none of which depends on the value of exp, only on comparisons.
// kind "exp": outputs and activations, which carry the platform's exp.
//
// Snapshots: with KOVA_TRACE_SAVE=DIR in the environment each network is
// saved to DIR/<net>.kova after step kSnapshotStep, and only what follows is
// printed; with KOVA_TRACE_LOAD=DIR the networks are restored from there
// instead of being trained up to that step. A trace that loads what another
// platform saved must then match that platform's trace.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kova.h"

#ifdef _WIN32
#include <float.h>
#endif

namespace {

constexpr int kSnapshotStep = 300;

enum class Snapshots { kNone, kSave, kLoad };

struct Mode {
  Snapshots snapshots = Snapshots::kNone;
  std::string dir;
};

// Set while the steps before a snapshot run, which the other trace does not
// repeat.
bool quiet = false;

void Print(const char* kind, const std::string& label, double value) {
  if (quiet) return;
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

bool Save(const char* key, const std::string& path) {
  std::vector<char> bytes(static_cast<std::size_t>(SaveNet(key, nullptr, 0)));
  SaveNet(key, bytes.data(), static_cast<int>(bytes.size()));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

bool Load(const char* key, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<char> bytes;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  std::fclose(f);
  return LoadNet(key, bytes.data(), static_cast<int>(bytes.size())) > 0;
}

// Saves or restores the network at the snapshot step; false on failure.
bool AtSnapshot(const Mode& mode, const char* key, const std::string& net) {
  const std::string path = mode.dir + "/" + net + ".kova";
  quiet = false;
  switch (mode.snapshots) {
    case Snapshots::kSave:
      return Save(key, path);
    case Snapshots::kLoad:
      return Load(key, path);
    case Snapshots::kNone:
      break;
  }
  return true;
}

bool Run(const Setup& s, int index, Inputs& in, const Mode& mode) {
  static char keys[4][8] = {"net0", "net1", "net2", "net3"};
  const char* key = keys[index % 4];
  const std::string net = keys[index % 4];
  const bool load = mode.snapshots == Snapshots::kLoad;
  quiet = mode.snapshots != Snapshots::kNone;
  if (!load) {
    Exact(net + ".CreateNet", CreateNet(key, s.inputSize, s.overlap,
                                        s.threshold, s.weakLimit, s.maxAge));
  }
  std::vector<std::vector<double>> probes(3, std::vector<double>(s.inputSize));
  for (auto& p : probes) Sample(in, 1, p);
  std::vector<double> x(static_cast<std::size_t>(s.inputSize));
  for (int t = 1; t <= 600; ++t) {
    Sample(in, t, x);
    if (!load || t > kSnapshotStep) {
      const std::string at = net + ".t" + std::to_string(t);
      Exact(at + ".TrainNet", TrainNet(key, x.data(), t % 7, t));
      Exact(at + ".SizeOfNet", SizeOfNet(key));
      if (t % 100 == 0) Maintain(key, at, t, probes);
    }
    if (t == kSnapshotStep && !AtSnapshot(mode, key, net)) return false;
  }
  Dump(key, net, s.inputSize);
  Exact(net + ".DestroyNet", DestroyNet(key));
  return true;
}

Mode ModeFromEnvironment() {
  Mode mode;
  if (const char* dir = std::getenv("KOVA_TRACE_SAVE")) {
    mode = {Snapshots::kSave, dir};
  } else if (const char* from = std::getenv("KOVA_TRACE_LOAD")) {
    mode = {Snapshots::kLoad, from};
  }
  return mode;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  if (argc > 1 && std::strcmp(argv[1], "--x87-53") == 0) {
    _controlfp(_PC_53, _MCW_PC);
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
  const Mode mode = ModeFromEnvironment();
  Inputs in;
  for (int i = 0; i < 4; ++i) {
    if (!Run(setups[i], i, in, mode)) {
      std::fprintf(stderr, "kova_trace: cannot save or load a snapshot in %s\n",
                   mode.dir.c_str());
      return 1;
    }
  }
  return 0;
}
