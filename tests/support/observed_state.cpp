#include "observed_state.h"

#include "bits.h"
#include "kova.h"

namespace observed {

namespace {

Neuron ReadNeuron(const char* key, int i, int inputSize) {
  Neuron n{GetSigma2(key, i), GetA(key, i), Getw(key, i), {}};
  n.mu.reserve(static_cast<std::size_t>(inputSize));
  for (int k = 0; k < inputSize; ++k) n.mu.push_back(GetMuElement(key, i, k));
  return n;
}

std::string Where(const std::string& what, long index) {
  return what + "[" + std::to_string(index) + "]";
}

std::string DifferenceIn(const std::string& what, const std::vector<double>& a,
                         const std::vector<double>& b) {
  if (a.size() != b.size()) return what + " sizes differ";
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!SameBits(a[k], b[k])) {
      return Where(what, static_cast<long>(k)) + ": " + std::to_string(a[k]) +
             " vs " + std::to_string(b[k]);
    }
  }
  return "";
}

std::string Difference(const Neuron& a, const Neuron& b) {
  if (!SameBits(a.sigma2, b.sigma2)) return "Sigma2";
  if (a.a != b.a) {
    return "A: " + std::to_string(a.a) + " vs " + std::to_string(b.a);
  }
  if (!SameBits(a.w, b.w)) return "w";
  return DifferenceIn("Mu", a.mu, b.mu);
}

}  // namespace

std::vector<char> Save(const char* key) {
  std::vector<char> bytes(static_cast<std::size_t>(SaveNet(key, nullptr, 0)));
  SaveNet(key, bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

Net ReadNet(const char* key) {
  Net net{key, true, GetInputVectorSize(key), {}, {}, Save(key)};
  for (int k = 0; k < net.inputSize; ++k) net.x.push_back(GetXElement(key, k));
  const int size = SizeOfNet(key);
  for (int i = 0; i < size; ++i) {
    net.neurons.push_back(ReadNeuron(key, i, net.inputSize));
  }
  return net;
}

Registry ReadRegistry() {
  Registry nets;
  const int count = GetNetsNumber();
  for (int index = 0; index < count; ++index) {
    const char* key = NetName(index);
    if (NetNumber(key) == index) {
      nets.push_back(ReadNet(key));
    } else {
      nets.push_back(Net{key, false, 0, {}, {}, {}});
    }
  }
  return nets;
}

std::string ShownDifference(const Net& a, const Net& b) {
  if (a.key != b.key) return "key";
  if (a.reachable != b.reachable) return "reachability";
  if (a.inputSize != b.inputSize) return "InputSize";
  const std::string x = DifferenceIn("X", a.x, b.x);
  if (!x.empty()) return x;
  if (a.neurons.size() != b.neurons.size()) {
    return "neuron count: " + std::to_string(a.neurons.size()) + " vs " +
           std::to_string(b.neurons.size());
  }
  for (std::size_t i = 0; i < a.neurons.size(); ++i) {
    const std::string d = Difference(a.neurons[i], b.neurons[i]);
    if (!d.empty()) return Where("neuron", static_cast<long>(i)) + " " + d;
  }
  return "";
}

std::string Difference(const Net& a, const Net& b) {
  const std::string shown = ShownDifference(a, b);
  if (!shown.empty()) return shown;
  if (a.saved != b.saved) return "saved state (parameters, Target or Born)";
  return "";
}

std::string Difference(const Registry& a, const Registry& b) {
  if (a.size() != b.size()) {
    return "network count: " + std::to_string(a.size()) + " vs " +
           std::to_string(b.size());
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string d = Difference(a[i], b[i]);
    if (!d.empty()) return Where("network", static_cast<long>(i)) + " " + d;
  }
  return "";
}

}  // namespace observed
