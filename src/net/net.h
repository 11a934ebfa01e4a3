// The records of one network of Gaussian kernels and every operation on them.
// The operations are grouped by concern; each group is defined in the source
// file named beside it. Callers check indices and arguments before calling:
// the operations assume them valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova {

// Capacity of an input vector and of a centre.
constexpr int32_t MaxInputs = 100;
// Width of every neuron at creation, and so the upper bound of every width.
constexpr double InitialSigma2 = 50.0;

// A neuron's scalar fields. Its centre lives in the network's centre table so
// that the coordinates of all neurons are contiguous for the distance loops.
struct Neuron {
  int32_t Born;   // time stamp of the training call that created it
  double Sigma2;  // variance of its Gaussian; only ever lowered
  int32_t A;      // hit count
  double w;       // weight in the output, as CW last set it
};

class Net {
 public:
  // records.cpp: creation, staging, neuron storage.
  Net(const char* key, int32_t inputSize, double overlap, double threshold,
      double weakLimit, int32_t maxAge);

  const char* Key() const noexcept { return key_; }
  int32_t InputSize() const noexcept { return inputSize_; }
  int32_t Size() const noexcept {
    return static_cast<int32_t>(neurons_.size());
  }
  bool HasNeuron(int32_t i) const noexcept { return i >= 0 && i < Size(); }
  bool HasCoordinate(int32_t k) const noexcept {
    return k >= 0 && k < inputSize_;
  }

  const Neuron& NeuronAt(int32_t i) const noexcept { return neurons_[i]; }
  double Mu(int32_t i, int32_t k) const noexcept { return Centre(i)[k]; }
  double X(int32_t k) const noexcept { return x_[k]; }

  // Copies the first InputSize coordinates of x into the staged input.
  void Stage(const double* x) noexcept;
  // Stages the centre of neuron i.
  void StageCentre(int32_t i) noexcept;
  void RecordTarget(double value) noexcept { target_ = value; }

  // Makes room for one more neuron so that the next Train cannot fail.
  // Throws std::bad_alloc, leaving the network as it was.
  void ReserveNeuron();
  // Removes neuron i; the later neurons move down one index.
  void Remove(int32_t i) noexcept;

  // training.cpp: activation, the training step and the width rule.
  double Gaussian(int32_t i) const noexcept;
  // Absorbs X into the winning neuron or grows one; needs ReserveNeuron().
  double Train(int32_t t) noexcept;
  double FitSigma2(int32_t i) noexcept;
  void Shrink() noexcept;

  // output.cpp: weights and output.
  int CW() noexcept;
  int WReset() noexcept;
  int AEqual() noexcept;
  double Out() const noexcept;
  double Det() const noexcept;

  // pruning.cpp: removal of neurons.
  void KillWeaks() noexcept;
  void KillOlds(int32_t now) noexcept;

 private:
  const double* Centre(int32_t i) const noexcept {
    return centres_.data() + static_cast<std::size_t>(i) * inputSize_;
  }
  double SquaredDistanceToX(int32_t i) const noexcept;
  double SquaredDistance(int32_t i, int32_t j) const noexcept;
  void Append(int32_t t) noexcept;
  // Removes, keeping the order of the rest, every neuron for which
  // doomed(neuron) is true.
  template <typename Doomed>
  void RemoveWhere(Doomed doomed) noexcept;

  const char* key_;
  int32_t inputSize_;
  double lnOverlap_;  // log(Overlap), taken once for the width rule
  double threshold_;
  double weakLimit_;
  int32_t maxAge_;
  double target_ = 0.0;
  std::vector<double> x_;
  std::vector<Neuron> neurons_;
  std::vector<double> centres_;  // InputSize coordinates per neuron, in order
};

}  // namespace kova
