/*
 * Grows networks from uniform random points and picks inputs that their neurons absorb. Everything
 * is drawn from the caller's generator, so the order of calls decides which points come out.
 */
#include "workload.h"

#include <cmath>

#include "kova.h"

namespace workload {

Point RandomPoint(std::mt19937_64& rng, int d) {
  std::uniform_real_distribution<double> u(0.0, kSide);
  Point x(d);
  for (double& v : x) v = u(rng);
  return x;
}

bool Grow(const char* key, int n, int d, std::mt19937_64& rng) {
  CreateNet(key, d, kOverlap, kThreshold, 0.0, 1000000);
  for (int t = 1; SizeOfNet(key) < n; ++t) {
    // Gives up after kTrainsPerNeuron * n calls; the partly grown network stays registered.
    if (t > kTrainsPerNeuron * n) return false;
    TrainNet(key, RandomPoint(rng, d).data(), 0, t);
  }
  return true;
}

std::vector<Point> AbsorbedInputs(const char* key, int n, int d,
                                  std::mt19937_64& rng) {
  std::uniform_int_distribution<int> neuron(0, n - 1);
  std::vector<Point> inputs;
  while (static_cast<int>(inputs.size()) < kInputsPerCase) {
    const int i = neuron(rng);
    Point x(d);
    for (int k = 0; k < d; ++k) x[k] = GetMuElement(key, i, k);
    // The squared distance is 0.0005 of Sigma2, and exp(-0.0005 / 2) is about 0.99975.
    x[0] += std::sqrt(0.0005 * GetSigma2(key, i));  // activation 0.99975
    TrainNet(key, x.data(), 0, 1);
    inputs.push_back(x);
  }
  return inputs;
}

}  // namespace workload
