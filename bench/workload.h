// The networks the benchmarks time, grown on the library, and their inputs.
#pragma once

#include <random>
#include <vector>

namespace workload {

constexpr int kInputsPerCase = 64;
constexpr double kOverlap = 0.5;
// Widths are never shrunk while a network grows, so the early, wide neurons
// would absorb every input in two dimensions long before 100,000 neurons
// under a lower Threshold.
constexpr double kThreshold = 0.999;
// Training calls a network may take to reach its size.
constexpr int kTrainsPerNeuron = 20;
// Side of the cube the inputs are drawn from. In a unit cube the first
// neuron, of width 50, would absorb every later input.
constexpr double kSide = 10.0;

using Point = std::vector<double>;

// Uniform in the cube of side kSide.
Point RandomPoint(std::mt19937_64& rng, int d);

// Creates a network of d inputs under key and trains it on random points
// until it has n neurons; false if it did not get there in reasonable time.
bool Grow(const char* key, int n, int d, std::mt19937_64& rng);

// kInputsPerCase points, each just off a centre of the network of n neurons
// under key, so that its neuron absorbs it (each is trained once).
std::vector<Point> AbsorbedInputs(const char* key, int n, int d,
                                  std::mt19937_64& rng);

}  // namespace workload
