// A literal implementation of the 24 entry points, kept as the yardstick for
// the engine: fixed records of MaxInputs doubles, every scan in index order,
// every formula exactly as the model states it, plus the library's mended
// behaviours (see README.md). It is written for clarity, not speed, and has
// its own process-wide registry; it does not model running out of memory.
#pragma once

#include <cstdint>
#include <vector>

namespace reference {

constexpr int32_t MaxInputs = 100;
constexpr double InitialSigma2 = 50.0;

struct Neuron {
  int32_t Born;
  double Mu[MaxInputs];
  double Sigma2;
  int32_t A;
  double w;
};

struct Net {
  double Overlap;
  double Threshold;
  double WeakLimit;
  int32_t MaxAge;
  const char* Key;
  int32_t InputSize;
  double Target;
  double X[MaxInputs];
  std::vector<Neuron> Neurons;

  double Gaussian(int32_t i) const;
  double Train(int32_t t);
  double Out() const;
  double Det() const;
  int CW();
};

// The registry itself, for hosts of the reference that load networks
// directly (the benchmark).
std::vector<Net>& NetRegistry();

// The exp and log the reference computes with. By default the correctly
// rounded ones of the library (checked against MPFR in tests/math), so
// that the engine and the reference agree bit for bit; the benchmark times
// the reference with the platform's, what a literal implementation costs.
enum class Math { kCorrectlyRounded, kPlatform };
void UseMath(Math math);

double CreateNet(const char* key, int InputSize, double Overlap,
                 double Threshold, double WeakLimit, int MaxAge);
int DestroyNet(const char* key);
int GetNetsNumber();
const char* NetName(int index);
int NetNumber(const char* key);
int SizeOfNet(const char* key);
int GetInputVectorSize(const char* key);
double GetSigma2(const char* key, int i);
double GetMuElement(const char* key, int i, int k);
double GetXElement(const char* key, int k);
int GetA(const char* key, int i);
double Getw(const char* key, int i);
double TrainNet(const char* key, const double* x, int value, int t);
int Shrink(const char* key);
double GetGaussian(const char* key, int i, int j);
double GetPredict(const char* key, const double* x, int ignored);
double GetOut(const char* key);
double GetDet(const char* key);
int CW(const char* key);
int WReset(const char* key);
int AEqual(const char* key);
int KillWeaks(const char* key);
int KillOlds(const char* key, int now);
int DeleteNeuron(const char* key, int i);

}  // namespace reference
