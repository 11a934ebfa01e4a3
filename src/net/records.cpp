// Creation of a network, staging of inputs and the neuron storage.
#include <algorithm>
#include <cmath>

#include "net/net.h"

namespace kova {

Net::Net(const char* key, int32_t inputSize, double overlap, double threshold,
         double weakLimit, int32_t maxAge)
    : key_(key),
      inputSize_(inputSize),
      lnOverlap_(std::log(overlap)),
      threshold_(threshold),
      weakLimit_(weakLimit),
      maxAge_(maxAge),
      x_(static_cast<std::size_t>(inputSize), 0.0) {}

void Net::Stage(const double* x) noexcept {
  std::copy(x, x + inputSize_, x_.begin());
}

void Net::StageCentre(int32_t i) noexcept { Stage(Centre(i)); }

namespace {
// Grows capacity geometrically so that appending stays amortised O(1) while
// the allocation itself happens before anything is changed.
template <typename T>
void ReserveFor(std::vector<T>& v, std::size_t extra) {
  if (v.capacity() - v.size() >= extra) return;
  v.reserve(std::max(2 * v.capacity(), v.size() + 16 * extra));
}
}  // namespace

void Net::ReserveNeuron() {
  ReserveFor(neurons_, 1);
  ReserveFor(centres_, static_cast<std::size_t>(inputSize_));
}

void Net::Append(int32_t t) noexcept {
  neurons_.push_back(Neuron{t, InitialSigma2, 1, 0.0});
  centres_.insert(centres_.end(), x_.begin(), x_.end());
}

void Net::Remove(int32_t i) noexcept {
  neurons_.erase(neurons_.begin() + i);
  const auto first =
      centres_.begin() + static_cast<std::ptrdiff_t>(i) * inputSize_;
  centres_.erase(first, first + inputSize_);
}

}  // namespace kova
