// Everything the public API shows of the registry and its networks, read back
// in full (the network's own snapshot included, which holds what the
// accessors do not show: parameters, Target, Born) so that two moments can be
// compared bit for bit.
#pragma once

#include <string>
#include <vector>

namespace observed {

struct Neuron {
  double sigma2;
  int a;
  double w;
  std::vector<double> mu;
};

struct Net {
  const char* key;
  // False when a network earlier in the registry has the same key: no entry
  // point reaches this one, so only its key is recorded.
  bool reachable;
  int inputSize;
  std::vector<double> x;
  std::vector<Neuron> neurons;
  std::vector<char> saved;  // SaveNet's bytes
};

// The snapshot SaveNet writes of the network that key addresses, which must
// be registered.
std::vector<char> Save(const char* key);

using Registry = std::vector<Net>;

// The network that key addresses, which must be registered.
Net ReadNet(const char* key);
// Every network in registry order.
Registry ReadRegistry();

// Empty when a and b are the same bit for bit; otherwise where they differ.
std::string Difference(const Net& a, const Net& b);
// The same, for what the accessors show only: the saved bytes are not
// compared.
std::string ShownDifference(const Net& a, const Net& b);
std::string Difference(const Registry& a, const Registry& b);

}  // namespace observed
