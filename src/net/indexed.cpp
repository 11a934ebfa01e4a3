// The training step, the nearest centres and the output through the index,
// and the index's upkeep. Each gives the bits of the full scan: the index
// only leaves out neurons that provably cannot change the result.
#include <algorithm>
#include <limits>

#include "index/exponent_cut.h"
#include "kernels/activation.h"
#include "kernels/centre_layout.h"
#include "kernels/kernels.h"
#include "net/net.h"

namespace kova {

namespace {

// An index costs more than it saves in these networks: with many coordinates
// nearly every box is near every point, and a small network is scanned in
// less time than the tree is walked. Forced on, the index serves more
// coordinates, within the same memory.
constexpr int32_t kMostIndexedInputs = 8;
constexpr int32_t kMostIndexedInputsForcedOn = 16;
constexpr int32_t kIndexedFrom = 1024;
// Left to choose, a network builds its index from here on, in time for the
// queries to use it.
constexpr int32_t kBuiltFrom = kIndexedFrom / 2;
// The index takes in the neurons past it once there are this many, which
// every query scans, and is rebuilt once a quarter of its entries are of
// removed neurons.
constexpr int32_t kLeastPast = 4;
// Output terms formed at a time.
constexpr int32_t kChunk = 256;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Exponents at or below it have activation +0.0: with a finite weight their
// term is +0.0 or -0.0, and adding either to a sum that started at +0.0
// leaves it as it was (such a sum is never -0.0 in round-to-nearest).
double ZeroTermCut() noexcept {
  static const double cut = LargestExponentAtMost(0.0);
  return cut;
}

}  // namespace

bool Net::KeepsIndex() const noexcept {
  switch (indexMode_) {
    case IndexMode::kAuto:
      return inputSize_ <= kMostIndexedInputs;
    case IndexMode::kOn:
      return inputSize_ <= kMostIndexedInputsForcedOn;
    case IndexMode::kOff:
      return false;
  }
  return false;
}

bool Net::Indexes(QueryChoice& choice) const noexcept {
  if (!KeepsIndex()) return false;
  if (indexMode_ == IndexMode::kAuto && Size() < kIndexedFrom) return false;
  return choice.UseIndex(indexMode_);
}

CentreTable Net::Table() const noexcept {
  return CentreTable{centres_.data(), sigma2_.data(), inputSize_};
}

bool Net::StagedIsFinite() const noexcept {
  return AreFinite(x_.data(), x_.size());
}

void Net::KeepIndexCurrent() noexcept {
  if (!KeepsIndex()) return;
  if (indexMode_ == IndexMode::kAuto && Size() < kBuiltFrom) return;
  const int32_t covered = index_.Covered();
  if (index_.Removed() > covered / 4) {
    index_.Build(Table(), Size());
  } else if (Size() - covered >= kLeastPast) {
    index_.Extend(Table(), Size());
  }
}

// The literal search takes, in index order, each activation g that is above
// both Threshold and the best so far (from 0.0): the winner is the lowest
// index of the largest g above max(Threshold, 0.0), whatever the order the
// candidates come in. An exponent at or below winnerCut_ is not above it.
// The neurons past the index are scanned as the full scan does.
double Net::IndexedStep(int32_t t) noexcept {
  const CentreTable table = Table();
  const int32_t covered = index_.Covered();
  Winner winner{0.0, -1};
  const auto consider = [this, &winner](int32_t i, double exponent) {
    if (!(exponent > winnerCut_)) return;
    const double g = Activation(exponent);
    if (g > threshold_ &&
        (g > winner.best || (g == winner.best && i < winner.index))) {
      winner = Winner{g, i};
    }
  };
  const std::size_t first = static_cast<std::size_t>(covered) / kLanes;
  const ExponentScan past =
      ExponentsTo(x_.data(), centres_.data() + first * GroupSize(inputSize_),
                  sigma2_.data() + first * kLanes, GroupCount(Size()) - first,
                  inputSize_, scratch_.data() + first * kLanes);
  for (int32_t i = covered; i < Size(); ++i) consider(i, scratch_[i]);
  const int32_t visited = index_.ForEachAbove(
      table, x_.data(), winnerCut_, [this, &consider](int32_t i, double d2) {
        consider(i, Exponent(d2, sigma2_[i]));
      });
  winnerChoice_.Record(visited + Size() - covered, Size());
  if (Absorb(winner)) return winner.best;
  int32_t measured = 0;
  const double nearest =
      index_.Nearest(table, x_.data(), -1, past.nearestD2, measured);
  Append(t);
  return FitSigma2(Size() - 1, nearest);
}

void Net::IndexedNearest(double* nearest) noexcept {
  const CentreTable table = Table();
  // One tree serves the many queries best.
  if (!index_.IsOneTreeOver(Size())) index_.Build(table, Size());
  index_.ForEachInLeafOrder([&](int32_t i) {
    double centre[MaxInputs];
    for (int32_t k = 0; k < inputSize_; ++k) centre[k] = Mu(i, k);
    int32_t measured = 0;
    nearest[i] = index_.Nearest(table, centre, i, kInfinity, measured);
    nearestChoice_.Record(measured, Size());
  });
}

// The terms the index leaves out are zeros; those it gives and those of the
// neurons past it are added in index order, as the full scan adds them, a
// chunk at a time so that exp runs on several at once. Weights are always
// finite: CW sets shares of a positive sum, and a snapshot holds weights
// from 0 to 1.
double Net::IndexedOut() const noexcept {
  const CentreTable table = Table();
  const int32_t covered = index_.Covered();
  int32_t count = 0;
  const int32_t* found = index_.SortedAbove(x_.data(), ZeroTermCut(), count);
  alignas(64) double exponent[kChunk];
  alignas(64) double activation[kChunk];
  double sum = 0.0;
  for (int32_t first = 0; first < count; first += kChunk) {
    const int32_t n = std::min(kChunk, count - first);
    for (int32_t l = 0; l < n; ++l) {
      const int32_t i = found[first + l];
      exponent[l] = Exponent(table.SquaredDistance(x_.data(), i), sigma2_[i]);
    }
    ExpOfEach(exponent, activation, n);
    for (int32_t l = 0; l < n; ++l) sum += activation[l] * w_[found[first + l]];
  }
  for (int32_t first = covered / kLanes * kLanes; first < Size();
       first += kChunk) {
    const int32_t n = std::min(kChunk, Size() - first);
    ExponentsTo(x_.data(), centres_.data() + CentreOffset(first, inputSize_),
                sigma2_.data() + first, GroupCount(n), inputSize_, exponent);
    ExpOfEach(exponent, activation, n);
    for (int32_t l = std::max(covered - first, 0); l < n; ++l) {
      sum += activation[l] * w_[first + l];
    }
  }
  outputChoice_.Record(count + Size() - covered, Size());
  return sum;
}

}  // namespace kova
