// The training step, the nearest centres and the output through the index,
// and the index's upkeep. Each gives the bits of the full scan: the index
// only leaves out neurons that provably cannot change the result.
#include <algorithm>

#include "index/exponent_cut.h"
#include "kernels/activation.h"
#include "kernels/centre_layout.h"
#include "kernels/kernels.h"
#include "math/log_sum.h"
#include "net/net.h"

namespace kova {

namespace {

// An index costs more than it saves in these networks: with many coordinates
// nearly every box is near every point, and a small network is scanned in
// less time than the tree is walked. Forced on, the index serves more
// coordinates, within the same memory.
constexpr int32_t kMostIndexedInputs = 8;
constexpr int32_t kMostIndexedInputsForcedOn = CentreIndex::kMostInputs;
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
// Neurons past the index given to the log output's sum at a time.
constexpr int32_t kPastAtOnce = 64;
// The output scans this many neurons first: the earliest neurons are the
// widest, and their sum tells which later terms are too small to count.
constexpr int32_t kScannedFirst = 1024;

// Exponents at or below it have activation +0.0: with a finite weight their
// term is +0.0 or -0.0, and adding either to a sum that started at +0.0
// leaves it as it was (such a sum is never -0.0 in round-to-nearest).
double ZeroTermCut() noexcept {
  static const double cut = LargestExponentAtMost(0.0);
  return cut;
}

// Below this difference from the largest exponent a term of the log output's
// shifted sum is dropped.
double LeastShiftedDifference() noexcept {
  static const double least = SmallestShiftedDifference();
  return least;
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
    index_.Build(Table(), Size(), CentreIndex::Splits::kWidthFirst);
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
  winnerChoice_.Record(visited, Size() - covered, Size());
  if (Absorb(winner)) return winner.best;
  int32_t measured = 0;
  const double nearest =
      index_.Nearest(table, x_.data(), -1, past.nearestD2, measured);
  Append(t);
  return FitSigma2(Size() - 1, nearest);
}

void Net::IndexedNearest(double* nearest) noexcept {
  const CentreTable table = Table();
  // One tree in space serves the many queries best.
  if (!index_.IsOneTreeInSpaceOver(Size())) {
    index_.Build(table, Size(), CentreIndex::Splits::kInSpace);
  }
  const int64_t pairs = int64_t{Size()} * Size();
  nearestChoice_.Record(index_.AllNearest(table, nearest), 0, pairs);
}

// Adds to sum the terms of neurons first to end - 1 in index order, as the
// full scan forms them, a chunk at a time so that exp runs on several at once.
double Net::AddScannedTerms(int32_t first, int32_t end,
                            double sum) const noexcept {
  alignas(64) double exponent[kChunk];
  alignas(64) double activation[kChunk];
  for (int32_t group = first / kLanes * kLanes; group < end; group += kChunk) {
    const int32_t n = std::min(kChunk, end - group);
    ExponentsTo(x_.data(), centres_.data() + CentreOffset(group, inputSize_),
                sigma2_.data() + group, GroupCount(n), inputSize_, exponent);
    ExpOfEach(exponent, activation, n);
    for (int32_t l = std::max(first - group, 0); l < n; ++l) {
      sum += activation[l] * w_[group + l];
    }
  }
  return sum;
}

// The sum of the full scan, in index order, with the terms that cannot
// change it left out. The first neurons are scanned; every later term whose
// exponent is at most NegligibleExponent of their sum (a term is at most its
// activation: weights are in [0, 1], as CW sets shares of a positive sum and
// a snapshot holds weights from 0 to 1) leaves that sum and every later one
// as they are, and so do the terms of exp's zeros. The index gives the other
// covered neurons; the neurons past it are scanned.
double Net::IndexedOut() const noexcept {
  const int32_t covered = index_.Covered();
  const int32_t scanned = std::min(kScannedFirst, covered);
  double sum = AddScannedTerms(0, scanned, 0.0);
  const double cut = std::max(ZeroTermCut(), NegligibleExponent(sum));
  const CentreIndex::Found found =
      index_.ExponentsAbove(Table(), x_.data(), cut, scratch_.data());
  alignas(64) double exponent[kChunk];
  alignas(64) double activation[kChunk];
  const int32_t* neurons =
      std::lower_bound(found.neurons, found.neurons + found.count, scanned);
  const int32_t* end = found.neurons + found.count;
  for (; neurons < end; neurons += kChunk) {
    const auto n =
        static_cast<int32_t>(std::min<std::ptrdiff_t>(kChunk, end - neurons));
    for (int32_t l = 0; l < n; ++l) exponent[l] = scratch_[neurons[l]];
    ExpOfEach(exponent, activation, n);
    for (int32_t l = 0; l < n; ++l) sum += activation[l] * w_[neurons[l]];
  }
  sum = AddScannedTerms(covered, Size(), sum);
  outputChoice_.Record(found.measured, scanned + Size() - covered, Size());
  return sum;
}

// LogOfOutput over all neurons needs the largest exponent m and the shifted
// sum's lanes. m: the first neurons and those past the index are scanned, m0
// is the largest of their exponents, and the index gives every covered neuron
// whose exponent is above cut <= m0 (none is NaN: x and the centres are
// finite), among them every one above m0, so m is the largest of those,
// whatever the weights, as the full scan takes it (a neuron added since the
// last CW, of weight 0.0, counts; only the careful path, which the full scan
// takes here, wants the largest of the positive weights' exponents). A
// neuron at or below cut has a difference from m0 that is not at least
// LeastShiftedDifference(), and so has its difference from m >= m0 (rounding
// is monotonic): its term (weight in [0, 1]) is dropped, which leaves each
// lane's hi, lo and roundings as they were. AddShiftedTerms adds every other
// term in its own lane with the full scan's operations. Only the count of
// dropped terms is not known: each neuron left out counts as one, and the
// bound can only rise. LogOfShiftedSum's result depends on m, hi and lo
// alone, and eta and beta never fall as the bound rises, so a result it
// promises on this bound it promises on the true one. Where it promises none
// (as where the full scan gives -infinity: hi is 0.0) the full scan answers.
// A zero m's sign changes nothing: the sum takes 0.0 - m, and the log it
// adds m to is never -0.0.
bool Net::IndexedLogOut(double& result) noexcept {
  const int32_t covered = index_.Covered();
  const int32_t scanned = std::min(kScannedFirst, covered);
  const std::size_t first = static_cast<std::size_t>(covered) / kLanes;
  const ExponentScan head =
      ExponentsTo(x_.data(), centres_.data(), sigma2_.data(),
                  GroupCount(scanned), inputSize_, scratch_.data());
  const ExponentScan past =
      ExponentsTo(x_.data(), centres_.data() + first * GroupSize(inputSize_),
                  sigma2_.data() + first * kLanes, GroupCount(Size()) - first,
                  inputSize_, scratch_.data() + first * kLanes);
  const double m0 = std::max(head.maxExponent, past.maxExponent);
  const double cut = LargestExponentBelowShift(m0, LeastShiftedDifference());
  const CentreIndex::Found found =
      index_.ExponentsAbove(Table(), x_.data(), cut, scratch_.data());
  double m = m0;
  for (int32_t k = 0; k < found.count; ++k) {
    m = std::max(m, scratch_[found.neurons[k]]);
  }
  ShiftedLanes lanes{};
  AddShiftedTerms(lanes, found.neurons, found.count, scratch_.data(), w_.data(),
                  m);
  int32_t pastNeurons[kPastAtOnce];
  for (int32_t i = covered; i < Size(); i += kPastAtOnce) {
    const int32_t n = std::min(kPastAtOnce, Size() - i);
    for (int32_t k = 0; k < n; ++k) pastNeurons[k] = i + k;
    AddShiftedTerms(lanes, pastNeurons, n, scratch_.data(), w_.data(), m);
  }
  const int32_t leftOut = covered - found.count;
  const ShiftedSum sum = SumOfShiftedLanes(lanes, leftOut);
  logOutputChoice_.Record(found.measured, scanned + Size() - covered, Size());
  return !sum.nan && LogOfShiftedSum(m, sum, result);
}

}  // namespace kova
