// Creation of a network, staging of inputs and the neuron storage.
#include <algorithm>
#include <limits>

#include "index/exponent_cut.h"
#include "kernels/centre_layout.h"
#include "math/exp_log.h"
#include "net/net.h"

namespace kova {

namespace {
constexpr double kPaddingCentre = std::numeric_limits<double>::infinity();
constexpr double kPaddingSigma2 = 1.0;
// Bytes a neuron takes: its centre, then Sigma2, w, A, Born and one scratch
// double.
constexpr std::size_t kFieldBytes = 8 + 8 + 4 + 4 + 8;
}  // namespace

Net::Net(const char* key, int32_t inputSize, double overlap, double threshold,
         double weakLimit, int32_t maxAge)
    : key_(key),
      inputSize_(inputSize),
      overlap_(overlap),
      lnOverlap_(Log(overlap)),
      threshold_(threshold),
      weakLimit_(weakLimit),
      maxAge_(maxAge),
      x_(static_cast<std::size_t>(inputSize), 0.0),
      indexMode_(ProcessIndexMode()),
      winnerCut_(LargestExponentAtMost(std::max(threshold, 0.0))) {}

// Every vector gets its room before the first neuron goes in, so that the
// scans' scratch covers every lane.
Net::Net(const char* key, int32_t inputSize, double overlap, double threshold,
         double weakLimit, int32_t maxAge, const RecordedState& state)
    : Net(key, inputSize, overlap, threshold, weakLimit, maxAge) {
  const auto n = static_cast<int32_t>(state.neurons.size());
  ReserveNeurons(n);
  target_ = state.target;
  lastTime_ = state.lastTime;
  Stage(state.x.data());
  for (int32_t i = 0; i < n; ++i) {
    AppendNeuron(state.neurons[i], state.centres.data() +
                                       static_cast<std::size_t>(i) * inputSize);
  }
}

double Net::Mu(int32_t i, int32_t k) const noexcept {
  return centres_[CentreOffset(i, inputSize_) +
                  static_cast<std::size_t>(k) * kLanes];
}

void Net::Stage(const double* x) noexcept {
  std::copy(x, x + inputSize_, x_.begin());
}

void Net::StageCentre(int32_t i) noexcept {
  for (int32_t k = 0; k < inputSize_; ++k) x_[k] = Mu(i, k);
}

// Growing by the fraction 32 / (bytes of a neuron) of what is held keeps the
// spare room at most 32 bytes per neuron held, so that a neuron costs at most
// 8 * InputSize + 64 bytes, and its share of the index, however the vectors
// stand, while appending stays amortised constant time.
std::size_t Net::GrownCapacity() const noexcept {
  const std::size_t n = a_.size();
  const std::size_t neuronBytes =
      8 * static_cast<std::size_t>(inputSize_) + kFieldBytes +
      (KeepsIndex() ? CentreIndex::BytesPerNeuron(inputSize_) : 0);
  const std::size_t extra = std::max<std::size_t>(kLanes, n * 32 / neuronBytes);
  return (n + extra + kLanes - 1) / kLanes * kLanes;
}

void Net::ReserveNeuron() {
  if (a_.size() < capacity_) return;
  ReserveLanes(GrownCapacity());
}

void Net::ReserveNeurons(int32_t n) {
  const std::size_t lanes = GroupCount(n) * kLanes;
  if (lanes > capacity_) ReserveLanes(lanes);
}

void Net::ReserveLanes(std::size_t lanes) {
  centres_.reserve(lanes / kLanes * GroupSize(inputSize_));
  sigma2_.reserve(lanes);
  w_.reserve(lanes);
  a_.reserve(lanes);
  born_.reserve(lanes);
  scratch_.reserve(lanes);
  scratch_.resize(lanes);
  if (KeepsIndex()) index_.Reserve(lanes, inputSize_);
  capacity_ = lanes;
}

void Net::Append(int32_t t) noexcept {
  AppendNeuron(Neuron{t, InitialSigma2, 1, 0.0}, x_.data());
}

void Net::AppendNeuron(const Neuron& fields, const double* mu) noexcept {
  const int32_t i = Size();
  if (i % kLanes == 0) {
    centres_.resize(centres_.size() + GroupSize(inputSize_), kPaddingCentre);
    sigma2_.resize(sigma2_.size() + kLanes, kPaddingSigma2);
  }
  double* centre = centres_.data() + CentreOffset(i, inputSize_);
  for (int32_t k = 0; k < inputSize_; ++k) centre[k * kLanes] = mu[k];
  sigma2_[i] = fields.Sigma2;
  w_.push_back(fields.w);
  a_.push_back(fields.A);
  born_.push_back(fields.Born);
  weightsCurrent_ = false;
  KeepIndexCurrent();
}

void Net::MoveNeuron(int32_t from, int32_t to) noexcept {
  const double* src = centres_.data() + CentreOffset(from, inputSize_);
  double* dst = centres_.data() + CentreOffset(to, inputSize_);
  for (int32_t k = 0; k < inputSize_; ++k) dst[k * kLanes] = src[k * kLanes];
  sigma2_[to] = sigma2_[from];
  w_[to] = w_[from];
  a_[to] = a_[from];
  born_[to] = born_[from];
  weightsCurrent_ = false;
}

void Net::Pad(int32_t i) noexcept {
  double* mu = centres_.data() + CentreOffset(i, inputSize_);
  for (int32_t k = 0; k < inputSize_; ++k) mu[k * kLanes] = kPaddingCentre;
  sigma2_[i] = kPaddingSigma2;
}

void Net::Truncate(int32_t n) noexcept {
  const auto count = static_cast<std::size_t>(n);
  weightsCurrent_ = false;
  w_.resize(count);
  a_.resize(count);
  born_.resize(count);
  centres_.resize(GroupCount(n) * GroupSize(inputSize_));
  sigma2_.resize(GroupCount(n) * kLanes);
  for (auto i = static_cast<int32_t>(count); i % kLanes != 0; ++i) Pad(i);
}

}  // namespace kova
