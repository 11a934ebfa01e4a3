// The records of one network of Gaussian kernels and every operation on them.
// The operations are grouped by concern; each group is defined in the source
// file named beside it. Callers check indices and arguments before calling:
// the operations assume them valid.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/centre_index.h"
#include "index/index_choice.h"

namespace kova {

// Capacity of an input vector and of a centre.
constexpr int32_t MaxInputs = 100;
// Width of every neuron at creation, and so the upper bound of every width.
constexpr double InitialSigma2 = 50.0;

// The parameters a network can have: InputSize from 1 to MaxInputs, Overlap
// strictly between 0 and 1 (so that its logarithm, which the width rule
// divides by, is negative and finite), Threshold and WeakLimit numbers.
constexpr bool IsInputSize(int32_t n) noexcept {
  return n >= 1 && n <= MaxInputs;
}
inline bool AreParameters(double overlap, double threshold,
                          double weakLimit) noexcept {
  return overlap > 0.0 && overlap < 1.0 && !std::isnan(threshold) &&
         !std::isnan(weakLimit);
}

// True when v[0..n) holds no infinity and no NaN: a point or centre that a
// network can hold. A non-finite centre would poison every later output.
inline bool AreFinite(const double* v, std::size_t n) noexcept {
  for (std::size_t k = 0; k < n; ++k) {
    if (!std::isfinite(v[k])) return false;
  }
  return true;
}

// A neuron's fields other than its centre, as the inspection entry points
// read them.
struct Neuron {
  int32_t Born;   // time stamp of the training call that created it
  double Sigma2;  // variance of its Gaussian; only ever lowered
  int32_t A;      // hit count
  double w;       // weight in the output, as CW last set it
};

// What a network records besides its parameters, as a snapshot holds it: the
// target, the time stamp of the last training step, the staged input X
// (InputSize doubles), and the neurons in index order, neuron i's centre at
// centres[i * InputSize].
struct RecordedState {
  double target;
  int32_t lastTime;
  std::vector<double> x;
  std::vector<Neuron> neurons;
  std::vector<double> centres;
};

class Net {
 public:
  // records.cpp: creation, staging, neuron storage.
  Net(const char* key, int32_t inputSize, double overlap, double threshold,
      double weakLimit, int32_t maxAge);
  // A network rebuilt from its parameters and its recorded state, which must
  // be one a network can reach. Throws std::bad_alloc.
  Net(const char* key, int32_t inputSize, double overlap, double threshold,
      double weakLimit, int32_t maxAge, const RecordedState& state);

  const char* Key() const noexcept { return key_; }
  int32_t InputSize() const noexcept { return inputSize_; }
  double Overlap() const noexcept { return overlap_; }
  double Threshold() const noexcept { return threshold_; }
  double WeakLimit() const noexcept { return weakLimit_; }
  int32_t MaxAge() const noexcept { return maxAge_; }
  double Target() const noexcept { return target_; }
  // The time stamp of the last training step; 0 before any. Nothing reads
  // it: it is kept so that a host can take up its clock from a snapshot.
  int32_t LastTime() const noexcept { return lastTime_; }
  int32_t Size() const noexcept { return static_cast<int32_t>(a_.size()); }
  bool HasNeuron(int32_t i) const noexcept { return i >= 0 && i < Size(); }
  bool HasCoordinate(int32_t k) const noexcept {
    return k >= 0 && k < inputSize_;
  }

  Neuron NeuronAt(int32_t i) const noexcept {
    return Neuron{born_[i], sigma2_[i], a_[i], w_[i]};
  }
  double Mu(int32_t i, int32_t k) const noexcept;
  double X(int32_t k) const noexcept { return x_[k]; }

  // Copies the first InputSize coordinates of x into the staged input.
  void Stage(const double* x) noexcept;
  // Stages the centre of neuron i.
  void StageCentre(int32_t i) noexcept;

  // training.cpp: activation, the training step and the width rule.
  double Gaussian(int32_t i) const noexcept;
  // One training step stamped t: stages x, records value as the target and t
  // as the last time stamp, then absorbs X into the winning neuron or grows
  // one. Returns the winning activation, or the new neuron's width. Throws
  // std::bad_alloc when there is no room for another neuron, before anything
  // has changed.
  double Train(const double* x, double value, int32_t t);
  void Shrink() noexcept;

  // output.cpp: weights and output. Out and Det of a network without neurons
  // are the empty sum and product.
  // Sets every weight to its share of the hit counts; returns false, changing
  // nothing, when the hit counts sum to 0 (or there are none). Returns at once
  // when no hit count and no neuron changed since the last time it set them.
  bool CW() noexcept;
  void WReset() noexcept;
  void AEqual() noexcept;
  double Out() const noexcept;
  // ln of Out, exact to within 2 units in the last place (log_sum.h), even
  // where every activation underflows. Uses the scan scratch.
  double LogOut() noexcept;
  double Det() const noexcept;

  // batches.cpp: many rows, each InputSize doubles, in one call.
  // Trains on count rows in order, row i with values[i] (0 when values is
  // null) and times[i]; results[i], when results is not null, is the step's
  // result truncated to a whole number, written once every row is trained.
  // Each row is read once. All or nothing: returns false when a coordinate of
  // a row is not finite, and throws std::bad_alloc, in both cases leaving the
  // network and results as they were.
  bool TrainMany(const double* rows, int32_t count, const int32_t* values,
                 const int32_t* times, double* results);
  // Sets the weights as CW does, then stages each row in turn and stores the
  // output there in results[i]. Nothing happens for count 0.
  void PredictMany(const double* rows, int32_t count, double* results) noexcept;
  // PredictMany with LogOut for Out.
  void LogPredictMany(const double* rows, int32_t count,
                      double* results) noexcept;

  // pruning.cpp: removal of neurons.
  void KillWeaks() noexcept;
  void KillOlds(int32_t now) noexcept;
  // Removes neuron i; the later neurons move down one index.
  void Remove(int32_t i) noexcept;

 private:
  // Lets a test set records that the operations take billions of steps to
  // reach, such as a hit count at its maximum; the library never defines it.
  friend struct NetTestAccess;

  struct Winner {
    double best;
    int32_t index;  // -1 for none
  };

  // indexed.cpp: the queries through the index, and its upkeep.
  // Whether this network keeps an index at all, and whether a query of a
  // kind goes through it now.
  bool KeepsIndex() const noexcept;
  bool Indexes(QueryChoice& choice) const noexcept;
  CentreTable Table() const noexcept;
  bool StagedIsFinite() const noexcept;
  // Rebuilds the index when too many neurons are past it or removed from it.
  void KeepIndexCurrent() noexcept;
  double IndexedStep(int32_t t) noexcept;
  // nearest[i] for every neuron, as NearestSquaredDistances gives it.
  void IndexedNearest(double* nearest) noexcept;
  double IndexedOut() const noexcept;
  // LogOut's result through the index, true where it has the bits of the
  // full scan's; false, the result unset, where the full scan must answer.
  bool IndexedLogOut(double& result) noexcept;
  double AddScannedTerms(int32_t first, int32_t end, double sum) const noexcept;

  // Makes room for one more neuron, and for everything Step computes on the
  // way, so that the next Step cannot fail. Throws std::bad_alloc, leaving
  // the network as it was.
  void ReserveNeuron();
  // Room for n neurons in all. Throws std::bad_alloc, leaving the network as
  // it was.
  void ReserveNeurons(int32_t n);
  std::size_t GrownCapacity() const noexcept;
  // Gives every neuron vector room for `lanes` neurons (a whole number of
  // groups).
  void ReserveLanes(std::size_t lanes);
  // The training step on the staged X; needs ReserveNeuron() first.
  double Step(int32_t t) noexcept;
  // Lowers neuron i's width to the one at which its Gaussian equals Overlap
  // at squared distance nearestD2, its nearest other centre; returns it.
  double FitSigma2(int32_t i, double nearestD2) noexcept;
  void Append(int32_t t) noexcept;
  // Appends a neuron with its fields and centre mu[0..InputSize); needs room
  // for it (ReserveNeuron or ReserveNeurons).
  void AppendNeuron(const Neuron& fields, const double* mu) noexcept;
  void MoveNeuron(int32_t from, int32_t to) noexcept;
  // Drops every neuron from index n on.
  void Truncate(int32_t n) noexcept;
  // Makes lane i past the last neuron a padding lane.
  void Pad(int32_t i) noexcept;
  double SquaredDistanceToX(int32_t i) const noexcept;
  Winner FindWinner(double maxExponent) const noexcept;
  // Gives the winner its hit and returns true if it absorbs X.
  bool Absorb(const Winner& winner) noexcept;
  double HitSum() const noexcept;
  // Removes, keeping the order of the rest, every neuron i for which
  // doomed(i) is true.
  template <typename Doomed>
  void RemoveWhere(Doomed doomed) noexcept;

  const char* key_;
  int32_t inputSize_;
  double overlap_;
  double lnOverlap_;  // log(Overlap), taken once for the width rule
  double threshold_;
  double weakLimit_;
  int32_t maxAge_;
  double target_ = 0.0;
  int32_t lastTime_ = 0;
  std::vector<double> x_;

  // Neuron fields in index order, one vector per field. The centres, widths
  // and scratch cover whole groups of neurons (centre_layout.h); the lanes
  // past the last neuron are padding: centre +infinity, width 1.0.
  std::vector<double> centres_;
  std::vector<double> sigma2_;
  std::vector<double> w_;
  std::vector<int32_t> a_;
  // w_ holds the shares of a_ that CW last set, and neither a_ nor the
  // neurons changed since: every operation that changes them clears it.
  bool weightsCurrent_ = false;
  std::vector<int32_t> born_;
  // One double per lane for the scans: exponents in Train and in the output
  // through the index, nearest squared distances in Shrink.
  mutable std::vector<double> scratch_;
  std::size_t capacity_ = 0;  // neurons that every vector has room for

  // The index over the first neurons, and what the queries know of it.
  IndexMode indexMode_;
  // Exponents at or below it give activations at most max(Threshold, 0.0),
  // which cannot win a training step.
  double winnerCut_;
  CentreIndex index_;
  // The queries only read the network; what they learn of the index's worth
  // is not part of its state.
  mutable QueryChoice winnerChoice_;
  mutable QueryChoice nearestChoice_;
  mutable QueryChoice outputChoice_;
  // The log output's scan forms an exp only for the neurons near the point,
  // while through the index each neuron found costs a term in double-double:
  // a neuron the index touches there cost 8 to 13 times one the scan touches
  // (InputSize 2 and 4, 100,000 neurons).
  QueryChoice logOutputChoice_{12};
};

// ln of the output of n neurons with these exponents and weights (LogOut),
// for callers that chose the neurons themselves. largest: the largest of
// the exponents that are not NaN (-infinity if none), as ExponentsTo's scan
// gives it.
double LogOfOutput(const double* exponent, const double* w, int32_t n,
                   double largest) noexcept;

}  // namespace kova
