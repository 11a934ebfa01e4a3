/*
 * Keeps the networks in one process-wide vector and finds them by a linear scan for the key's
 * address. Training and prediction copy the input into the network's X, and Gaussian reads it from
 * there, so the last staged input also decides what GetOut returns. Training either counts a hit
 * on the strongest neuron or adds a neuron and fits its width. The hit counts affect predictions
 * and KillWeaks only once CW has turned them into weights.
 */
#include "reference/reference.h"

#include <climits>
#include <cmath>

#include "bits.h"
#include "math/exp_log.h"

namespace reference {

namespace {

constexpr int kUnknownKey = -9999;
constexpr int kBadIndex = -99;

// A network's index is its position here, so erasing one moves the later ones down. Creating or
// destroying a network can invalidate pointers obtained from Resolve.
std::vector<Net> registry;
Math math = Math::kCorrectlyRounded;

double Exp(double x) {
  return math == Math::kPlatform ? std::exp(x) : kova::Exp(x);
}

// The library's log always takes its slow path, as it runs once per network;
// the width rule below takes a log for every pair of centres, so the last
// result is kept.
double Log(double x) {
  if (math == Math::kPlatform) return std::log(x);
  // Needed because heldX starts at 0.0: without the flag a first call with 0.0 would return the
  // initial heldLog.
  static bool held = false;
  static double heldX = 0.0;
  static double heldLog = 0.0;
  if (!held || !SameBits(x, heldX)) {
    held = true;
    heldX = x;
    heldLog = kova::Log(x);
  }
  return heldLog;
}

// The network a key resolves to, or null.
Net* Resolve(const char* key) {
  const int index = NetNumber(key);
  return index < 0 ? nullptr : &registry[index];
}

bool HasNeuron(const Net& net, int i) {
  return i >= 0 && i < static_cast<int>(net.Neurons.size());
}

// X keeps these values until the next staging; callers check x for null beforehand.
void Stage(Net& net, const double* x) {
  for (int k = 0; k < net.InputSize; ++k) net.X[k] = x[k];
}

// The width rule: resolves the network by its key again and fits neuron i.
double FitSigma2(const char* key, int i) {
  // The key must be registered, since the index is used unchecked. A lone neuron keeps its width,
  // having no neighbour to fit against.
  Net& net = registry[NetNumber(key)];
  const int n = static_cast<int>(net.Neurons.size());
  if (n < 1) return -1.0;
  if (n == 1) return net.Neurons[i].Sigma2;
  Neuron& self = net.Neurons[i];
  double s = self.Sigma2;
  for (int j = 0; j < n; ++j) {
    if (j == i) continue;
    double d2 = 0.0;
    for (int k = 0; k < net.InputSize; ++k) {
      const double d = net.Neurons[j].Mu[k] - self.Mu[k];
      d2 += d * d;
    }
    // This is the width at which the other centre activates to exactly Overlap. At distance 2 and
    // Overlap 0.5 it is -2 / -0.693, about 2.885, and exp(-2 / 2.885) is 0.5. A twin centre gives
    // -0.0 over a negative log, so a width of +0.0.
    const double c = (-0.5 * d2) / Log(net.Overlap);
    if (s > c) s = c;
  }
  // Only neuron i changes. Its neighbours keep widths fitted before it existed until Shrink refits
  // them, and a width can only get smaller.
  self.Sigma2 = s;
  return s;
}

}  // namespace

std::vector<Net>& NetRegistry() { return registry; }

void UseMath(Math m) { math = m; }

// The index is not checked here, so callers pass a valid one. At width 50 and distance 10 the
// result is exp(-1), about 0.37.
double Net::Gaussian(int32_t i) const {
  const Neuron& n = Neurons[i];
  double d2 = 0.0;
  for (int k = 0; k < InputSize; ++k) {
    const double d = X[k] - n.Mu[k];
    d2 += d * d;
  }
  // A zero-width neuron is a spike: 1.0 on its centre, 0.0 elsewhere.
  if (n.Sigma2 == 0.0 && d2 >= 0.0) return d2 == 0.0 ? 1.0 : 0.0;
  return Exp(-0.5 * d2 / n.Sigma2);
}

// Returns the winning activation after a hit, or the fitted width after growth.
double Net::Train(int32_t t) {
  double best = 0.0;
  int winner = -1;
  for (int i = 0; i < static_cast<int>(Neurons.size()); ++i) {
    const double g = Gaussian(i);
    // The strict comparison gives a tie to the lowest index.
    if (g > best && g > Threshold) {
      best = g;
      winner = i;
    }
  }
  // With a Threshold of 0.0 or below this holds even when nothing won, so no neuron grows and
  // winner may be -1. With 1.0 an exact repeat is not above the threshold, best stays 0.0 and a
  // twin grows.
  if (best >= Threshold) {
    if (winner >= 0 && Neurons[winner].A < INT_MAX) ++Neurons[winner].A;
    return best;
  }
  Neuron n{};
  n.Born = t;
  for (int k = 0; k < InputSize; ++k) n.Mu[k] = X[k];
  n.Sigma2 = InitialSigma2;
  n.A = 1;
  n.w = 0.0;
  // The neuron must be in the network before the fit, which looks it up again through the
  // registry.
  Neurons.push_back(n);
  return FitSigma2(Key, static_cast<int>(Neurons.size()) - 1);
}

double Net::Out() const {
  if (Neurons.empty()) return -1.0;
  double sum = 0.0;
  for (int i = 0; i < static_cast<int>(Neurons.size()); ++i) {
    sum += Gaussian(i) * Neurons[i].w;
  }
  return sum;
}

double Net::Det() const {
  if (Neurons.empty()) return -1.0;
  double product = 1.0;
  for (const Neuron& n : Neurons) product *= n.Sigma2;
  return product;
}

// Counts of 3 and 1 become weights 0.75 and 0.25. The sum is a double, so large counts cannot
// overflow it. When all counts are zero the old weights stay.
int Net::CW() {
  if (Neurons.empty()) return -1;
  double sum = 0.0;
  for (const Neuron& n : Neurons) sum += n.A;
  if (sum == 0.0) return -2;
  for (Neuron& n : Neurons) n.w = n.A / sum;
  return 0;
}

double CreateNet(const char* key, int InputSize, double Overlap,
                 double Threshold, double WeakLimit, int MaxAge) {
  if (InputSize < 1 || InputSize > MaxInputs) return -1.0;
  // Written as a negation so that a NaN Overlap is refused too. The open range keeps the log in
  // the width rule negative, which keeps widths from going below zero.
  if (!(Overlap > 0.0 && Overlap < 1.0) || std::isnan(Threshold) ||
      std::isnan(WeakLimit))
    return -2.0;
  Net net{};
  net.Overlap = Overlap;
  net.Threshold = Threshold;
  net.WeakLimit = WeakLimit;
  net.MaxAge = MaxAge;
  // The pointer itself is the key; its text is neither copied nor read.
  net.Key = key;
  net.InputSize = InputSize;
  net.Target = 0.0;
  registry.push_back(net);
  return static_cast<double>(registry.size());
}

int DestroyNet(const char* key) {
  const int index = NetNumber(key);
  if (index < 0) return -8888;
  registry.erase(registry.begin() + index);
  return static_cast<int>(registry.size());
}

int GetNetsNumber() { return static_cast<int>(registry.size()); }

const char* NetName(int index) {
  if (index < 0 || index >= static_cast<int>(registry.size())) return nullptr;
  return registry[index].Key;
}

// Scanning from index 0 makes a key registered twice resolve to its lowest index.
int NetNumber(const char* key) {
  for (int i = 0; i < static_cast<int>(registry.size()); ++i) {
    if (registry[i].Key == key) return i;
  }
  return -1;
}

int SizeOfNet(const char* key) {
  const Net* net = Resolve(key);
  return net ? static_cast<int>(net->Neurons.size()) : kUnknownKey;
}

int GetInputVectorSize(const char* key) {
  const Net* net = Resolve(key);
  return net ? net->InputSize : kUnknownKey;
}

double GetSigma2(const char* key, int i) {
  const Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  return HasNeuron(*net, i) ? net->Neurons[i].Sigma2 : kBadIndex;
}

double GetMuElement(const char* key, int i, int k) {
  const Net* net = Resolve(key);
  // A centre can hold any finite value, including -99, so errors are NaN here instead of a code.
  if (!net || !HasNeuron(*net, i) || k < 0 || k >= net->InputSize) return kNaN;
  return net->Neurons[i].Mu[k];
}

double GetXElement(const char* key, int k) {
  const Net* net = Resolve(key);
  if (!net || k < 0 || k >= net->InputSize) return kNaN;
  return net->X[k];
}

int GetA(const char* key, int i) {
  const Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  return HasNeuron(*net, i) ? net->Neurons[i].A : kBadIndex;
}

double Getw(const char* key, int i) {
  const Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  return HasNeuron(*net, i) ? net->Neurons[i].w : kBadIndex;
}

double TrainNet(const char* key, const double* x, int value, int t) {
  Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  if (x == nullptr) return -2.0;
  // All coordinates are checked before staging, so a refused vector leaves X and Target as they
  // were.
  for (int k = 0; k < net->InputSize; ++k) {
    if (!std::isfinite(x[k])) return -2.0;
  }
  Stage(*net, x);
  net->Target = value;
  // The fraction is dropped: a hit at 0.7 returns 0.0, and growth with width 2.885 returns 2.0.
  return std::trunc(net->Train(t));
}

int Shrink(const char* key) {
  Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  for (int i = 0; i < static_cast<int>(net->Neurons.size()); ++i) {
    FitSigma2(key, i);
  }
  return 0;
}

double GetGaussian(const char* key, int i, int j) {
  Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  if (!HasNeuron(*net, i) || !HasNeuron(*net, j)) return kBadIndex;
  // Overwrites the staged input with centre i, so a later GetOut works from that centre. The width
  // used is that of j, so swapping i and j can change the result.
  Stage(*net, net->Neurons[i].Mu);
  return net->Gaussian(j);
}

double GetPredict(const char* key, const double* x, int /*ignored*/) {
  Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  if (x == nullptr) return -2.0;
  // Brings the weights up to date with the hit counts. Its failure codes are ignored: with no
  // neurons Out returns -1.0, and with all counts zero the previous weights are used.
  net->CW();
  Stage(*net, x);
  return net->Out();
}

double GetOut(const char* key) {
  const Net* net = Resolve(key);
  return net ? net->Out() : kUnknownKey;
}

double GetDet(const char* key) {
  const Net* net = Resolve(key);
  return net ? net->Det() : kUnknownKey;
}

int CW(const char* key) {
  Net* net = Resolve(key);
  return net ? net->CW() : kUnknownKey;
}

int WReset(const char* key) {
  Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  if (net->Neurons.empty()) return -1;
  // Only the counts are cleared; the weights stay in force until a CW that finds a nonzero count.
  for (Neuron& n : net->Neurons) n.A = 0;
  return 0;
}

int AEqual(const char* key) {
  Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  if (net->Neurons.empty()) return -1;
  for (Neuron& n : net->Neurons) n.A = 1;
  return 0;
}

int KillWeaks(const char* key) {
  Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  // Going from the back, an erase moves only neurons already examined.
  for (int i = static_cast<int>(net->Neurons.size()) - 1; i >= 0; --i) {
    // The negated form also removes a neuron whose weight is NaN, while a weight equal to the
    // limit stays.
    if (!(net->Neurons[i].w >= net->WeakLimit)) {
      net->Neurons.erase(net->Neurons.begin() + i);
    }
  }
  return 0;
}

int KillOlds(const char* key, int now) {
  Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  if (now <= 0) return 0;
  for (int i = static_cast<int>(net->Neurons.size()) - 1; i >= 0; --i) {
    // The sum is taken in 64 bits because Born and MaxAge may both be near the ends of the int
    // range.
    if (int64_t{net->Neurons[i].Born} + net->MaxAge < now) {
      net->Neurons.erase(net->Neurons.begin() + i);
    }
  }
  return 0;
}

int DeleteNeuron(const char* key, int i) {
  if (registry.empty()) return -999;
  Net* net = Resolve(key);
  if (!net) return kUnknownKey;
  const int n = static_cast<int>(net->Neurons.size());
  if (i < 0) return kBadIndex;
  // An index too large for an empty network falls through to the -9 below.
  if (n > 0 && i >= n) return kBadIndex;
  if (n == 0) return -9;
  net->Neurons.erase(net->Neurons.begin() + i);
  return n - 1;
}

}  // namespace reference
