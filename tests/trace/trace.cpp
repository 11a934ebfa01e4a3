// Runs one fixed sequence of calls through the library and prints every result
// as the bits of a double, one per line: "<kind> <label> <16 hex digits>".
// Built for Linux and for Windows, so that the two outputs can be compared:
// they must have the same bits, whatever the host did to its floating-point
// unit.
// On Windows, "--x87-53" first sets the x87 unit to the 53-bit precision that
// MSVC programs run it at, through the control word itself: the 64-bit
// runtime's _controlfp ignores the precision. "--hostile" sets a hostile
// floating-point state around every call (see Hostile) and fails if a call
// does not give it back.
//
// kind "exact": counts, codes, hit counts, widths, centres, weights and their
// products, none of which depends on the value of exp, only on comparisons.
// kind "exp": outputs and activations, which carry the library's exp.
//
// Snapshots: with KOVA_TRACE_SAVE=DIR in the environment each network is
// saved to DIR/<net>.kova after step kSnapshotStep, and only what follows is
// printed; with KOVA_TRACE_LOAD=DIR the networks are restored from there
// instead of being trained up to that step. A trace that loads what another
// platform saved must then match that platform's trace.
#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bits.h"
#include "kova.h"

namespace {

// The state some hosts run in: SSE rounding toward zero, flush-to-zero and
// denormals-are-zero; on 32-bit x86 also the x87 unit at 24 bits, rounding
// toward zero. The trace's own arithmetic runs in the default state.
class Hostile {
 public:
  static bool enabled;

  Hostile() {
    if (!enabled) return;
    host_ = _mm_getcsr();
    _mm_setcsr(kHostileCsr);
#if defined(__i386__)
    __asm__ volatile("fnstcw %0" : "=m"(hostX87_));
    const uint16_t x87 = kHostileX87;
    __asm__ volatile("fldcw %0" : : "m"(x87));
#endif
  }
  ~Hostile() {
    if (!enabled) return;
    const unsigned csr = _mm_getcsr() & ~kFlags;
    _mm_setcsr(host_);
    bool same = csr == kHostileCsr;
#if defined(__i386__)
    uint16_t x87;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    __asm__ volatile("fldcw %0" : : "m"(hostX87_));
    same = same && x87 == kHostileX87;
#endif
    if (!same) {
      std::fprintf(stderr, "a call changed the host's floating-point state\n");
      std::exit(1);
    }
  }

 private:
  static constexpr unsigned kHostileCsr = 0xFFC0;  // RZ, FTZ, DAZ, all masked
  static constexpr unsigned kFlags = 0x3F;
  unsigned host_ = 0;
#if defined(__i386__)
  static constexpr uint16_t kHostileX87 = 0x0C7F;  // 24 bits, RZ, all masked
  uint16_t hostX87_ = 0;
#endif
};

bool Hostile::enabled = false;

// Calls f(args...) in the hostile state when it is enabled.
template <typename F, typename... Args>
auto Call(F f, Args... args) {
  const Hostile state;
  return f(args...);
}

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
  std::printf("%s %s %s\n", kind, label.c_str(), HexBits(value).c_str());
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
  Exact(at + ".Shrink", Call(Shrink, key));
  Exact(at + ".CW", Call(CW, key));
  for (std::size_t p = 0; p < probes.size(); ++p) {
    WithExp(at + ".GetPredict" + std::to_string(p),
            Call(GetPredict, key, probes[p].data(), 0));
  }
  // The log of the output there and where every activation underflows.
  for (std::size_t p = 0; p < probes.size(); ++p) {
    for (double scale : {1.0, 1000.0}) {
      std::vector<double> x(probes[p]);
      for (double& v : x) v *= scale;
      double log = 0.0;
      const std::string label = at + ".GetLogPredict" + std::to_string(p) +
                                "x" + std::to_string(int(scale));
      Exact(label, Call(GetLogPredict, key, x.data(), &log));
      Exact(label + ".result", log);
    }
  }
  WithExp(at + ".GetOut", Call(GetOut, key));
  Exact(at + ".GetDet", Call(GetDet, key));
  Exact(at + ".KillOlds", Call(KillOlds, key, t));
  Exact(at + ".KillWeaks", Call(KillWeaks, key));
  Exact(at + ".SizeOfNet", Call(SizeOfNet, key));
}

void Dump(const char* key, const std::string& net, int inputSize) {
  const int n = Call(SizeOfNet, key);
  for (int i = 0; i < n; ++i) {
    const std::string at = net + ".neuron" + std::to_string(i);
    Exact(at + ".Sigma2", Call(GetSigma2, key, i));
    Exact(at + ".A", Call(GetA, key, i));
    Exact(at + ".w", Call(Getw, key, i));
    for (int k = 0; k < inputSize; ++k) {
      Exact(at + ".Mu" + std::to_string(k), Call(GetMuElement, key, i, k));
    }
    for (int j : {0, i, n - 1}) {
      WithExp(at + ".GetGaussian" + std::to_string(j),
              Call(GetGaussian, key, i, j));
    }
  }
}

// Fifty more inputs in one TrainNetMany, then the outputs at them in one
// GetPredictMany.
void Batches(const char* key, const std::string& net, int inputSize,
             Inputs& in) {
  constexpr int kRows = 50;
  std::vector<double> rows, x(static_cast<std::size_t>(inputSize));
  std::vector<int> values, times;
  for (int i = 0; i < kRows; ++i) {
    Sample(in, 601 + i, x);
    rows.insert(rows.end(), x.begin(), x.end());
    values.push_back(i % 7);
    times.push_back(601 + i);
  }
  std::vector<double> results(kRows);
  Exact(net + ".TrainNetMany",
        Call(TrainNetMany, key, rows.data(), kRows, values.data(), times.data(),
             results.data()));
  for (int i = 0; i < kRows; ++i) {
    Exact(net + ".TrainNetMany" + std::to_string(i), results[i]);
  }
  Exact(net + ".GetDet", Call(GetDet, key));
  Exact(net + ".GetPredictMany",
        Call(GetPredictMany, key, rows.data(), kRows, results.data()));
  for (int i = 0; i < kRows; ++i) {
    WithExp(net + ".GetPredictMany" + std::to_string(i), results[i]);
  }
  Exact(net + ".GetLogPredictMany",
        Call(GetLogPredictMany, key, rows.data(), kRows, results.data()));
  for (int i = 0; i < kRows; ++i) {
    Exact(net + ".GetLogPredictMany" + std::to_string(i), results[i]);
  }
}

bool Save(const char* key, const std::string& path) {
  std::vector<char> bytes(
      static_cast<std::size_t>(Call(SaveNet, key, nullptr, 0)));
  Call(SaveNet, key, bytes.data(), static_cast<int>(bytes.size()));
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
  return Call(LoadNet, key, static_cast<const char*>(bytes.data()),
              static_cast<int>(bytes.size())) > 0;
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
    Exact(net + ".CreateNet", Call(CreateNet, key, s.inputSize, s.overlap,
                                   s.threshold, s.weakLimit, s.maxAge));
  }
  std::vector<std::vector<double>> probes(3, std::vector<double>(s.inputSize));
  for (auto& p : probes) Sample(in, 1, p);
  std::vector<double> x(static_cast<std::size_t>(s.inputSize));
  for (int t = 1; t <= 600; ++t) {
    Sample(in, t, x);
    if (!load || t > kSnapshotStep) {
      const std::string at = net + ".t" + std::to_string(t);
      Exact(at + ".TrainNet", Call(TrainNet, key, x.data(), t % 7, t));
      Exact(at + ".SizeOfNet", Call(SizeOfNet, key));
      if (t % 100 == 0) Maintain(key, at, t, probes);
    }
    if (t == kSnapshotStep && !AtSnapshot(mode, key, net)) return false;
  }
  Dump(key, net, s.inputSize);
  Batches(key, net, s.inputSize, in);
  Exact(net + ".DestroyNet", Call(DestroyNet, key));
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
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--hostile") == 0) Hostile::enabled = true;
#ifdef _WIN32
    if (std::strcmp(argv[a], "--x87-53") == 0) SetX87PrecisionTo53Bits();
#endif
  }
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
