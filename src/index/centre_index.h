// An exact spatial index over a network's first neurons: k-d trees of boxes,
// each box with the largest width of the neurons below it, which tells the
// queries where no neuron can be near enough to matter. The neurons it
// covers are 0 to Covered() - 1; the network scans the later ones itself.
// Each tree covers a run of consecutive indices, the later runs shorter:
// neurons added are covered by a new tree, built together with the trees
// after the last one more than twice their size, so that a neuron is built
// into a tree about log2(neurons) times in all and a query walks that many
// trees at most.
//
// Every bound is formed with the operations the network's own arithmetic
// uses, in the same order, so that it is a bound on the computed values and
// not only on the real ones: a squared distance sums (x[k] - Mu[k])^2 over k
// in increasing order from 0.0, and an exponent is -0.5 * d2 / Sigma2. Each
// of those roundings never falls as its operands rise (IEEE operations are
// monotonic), so the gaps from x to a box give a squared distance no larger
// than that of any centre in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/centre_layout.h"

namespace kova {

// A network's grouped centre table (centre_layout.h) and widths.
struct CentreTable {
  const double* centres;
  const double* sigma2;
  int32_t inputSize;

  double Mu(int32_t i, int32_t k) const noexcept {
    return centres[CentreOffset(i, inputSize) +
                   static_cast<std::size_t>(k) * kLanes];
  }
  // The squared distance from x to centre i, as the distance loops form it.
  double SquaredDistance(const double* x, int32_t i) const noexcept {
    const double* mu = centres + CentreOffset(i, inputSize);
    double d2 = 0.0;
    for (int32_t k = 0; k < inputSize; ++k) {
      const double d = x[k] - mu[static_cast<std::size_t>(k) * kLanes];
      d2 += d * d;
    }
    return d2;
  }
};

class CentreIndex {
 public:
  // The most coordinates a centre of an indexed network has.
  static constexpr int32_t kMostInputs = 16;

  // The most memory Reserve takes per neuron.
  static std::size_t BytesPerNeuron(int32_t inputSize) noexcept;
  // Room for `neurons` neurons of inputSize coordinates, so that nothing
  // below allocates. Throws std::bad_alloc, leaving the index as it was.
  void Reserve(std::size_t neurons, int32_t inputSize);

  // How a tree splits its neurons: in space alone, which serves the nearest
  // centre and the training step best, or by width first, which serves the
  // output where wide and narrow neurons mix (before Shrink) and costs those
  // queries a walk for each part of like widths.
  enum class Splits { kInSpace, kWidthFirst };

  int32_t Covered() const noexcept { return covered_; }
  // Whether one tree split in space alone covers neurons 0 to n - 1 and
  // nothing was removed.
  bool IsOneTreeInSpaceOver(int32_t n) const noexcept {
    return trees_.size() == 1 && trees_[0].splits == Splits::kInSpace &&
           covered_ == n && removed_ == 0;
  }
  // Entries of removed neurons still in the tree.
  int32_t Removed() const noexcept { return removed_; }

  // Covers neurons 0 to n - 1 in one tree, all of which the table holds;
  // needs room for them (Reserve).
  void Build(const CentreTable& table, int32_t n, Splits splits) noexcept;
  // Covers neurons Covered() to n - 1 as well.
  void Extend(const CentreTable& table, int32_t n) noexcept;
  // After widths were lowered: the largest width of every box again.
  void RefreshWidths(const CentreTable& table) noexcept;

  // Neuron i is about to be removed and the later ones to move down one.
  void Remove(int32_t i) noexcept;
  // Every neuron i for which doomed(i) holds is about to be removed, the rest
  // to close up in order.
  template <typename Doomed>
  void RemoveWhere(Doomed doomed) noexcept;
  // Neurons from n on are about to be dropped.
  void Truncate(int32_t n) noexcept;

  // Calls visit(i, d2) with the squared distance d2 from x to centre i for
  // every covered neuron i in a box whose exponent bound at x is above
  // `exponent`, and so for every covered neuron whose exponent there is;
  // x is finite. Returns the number of neurons visited.
  template <typename Visit>
  int32_t ForEachAbove(const CentreTable& table, const double* x,
                       double exponent, Visit&& visit) const noexcept;
  // Of those neurons, the ones whose own exponent at x is above `cut` (or
  // NaN), in increasing index order, each neuron i's exponent stored in
  // exponent[i]. `neurons` is valid until the next query.
  struct Found {
    const int32_t* neurons;
    int32_t count;
    int32_t measured;  // neurons whose exponent was formed
  };
  Found ExponentsAbove(const CentreTable& table, const double* x, double cut,
                       double* exponent) const noexcept;

  // The smallest of `nearest` and the squared distances from x (finite) to
  // the covered centres other than neuron `except`; counts the centres
  // measured into `measured`.
  double Nearest(const CentreTable& table, const double* x, int32_t except,
                 double nearest, int32_t& measured) const noexcept;
  // nearest[i] for every covered neuron i: the smallest squared distance from
  // its centre to the other covered centres, +infinity if none. Needs one
  // tree over all (IsOneTreeInSpaceOver). Each search starts in the neuron's
  // own leaf and goes up, so that the nearest centres found first prune the
  // rest; returns the number of centres measured.
  int64_t AllNearest(const CentreTable& table, double* nearest) const noexcept;

 private:
  // The neurons of a node are order_[begin, end); a leaf has no children, an
  // inner node's first child follows it and `right` is its second.
  struct Node {
    int32_t begin, end;
    int32_t right;  // -1 for a leaf
    double maxSigma2;
  };
  static constexpr int32_t kRemoved = -1;
  // A tree covers the neurons from `begin` to the next tree's begin (or
  // Covered()); its nodes start at `root`, its entries at `firstEntry`.
  struct Tree {
    int32_t begin;
    int32_t root;
    int32_t firstEntry;
    Splits splits;
  };

  // Adds a tree over neurons [begin, end) after the existing ones.
  void AddTree(const CentreTable& table, int32_t begin, int32_t end,
               Splits splits) noexcept;
  // Drops the trees from t on.
  void DropTrees(std::size_t t) noexcept;
  std::size_t EntriesOf(std::size_t t) const noexcept;
  double NearestInLeaf(const CentreTable& table, const double* x,
                       const Node& leaf, int32_t except, double nearest,
                       int32_t& measured) const noexcept;
  double NearestBelow(const CentreTable& table, int32_t root, const double* x,
                      int32_t except, double nearest,
                      int32_t& measured) const noexcept;
  // AllNearest for the neurons below `node`, whose ancestors' other children
  // are siblings[0] (the root's) to siblings[depth - 1].
  void AllNearestBelow(const CentreTable& table, int32_t node,
                       int32_t* siblings, int32_t depth, double* nearest,
                       int64_t& measured) const noexcept;

  // How SplitNode parts a node: by width while classLevels is above 0 and the
  // widths, taken as at least widthFloor, differ by more than a class; then
  // in space, and so below.
  struct Parting {
    double widthFloor;
    int32_t classLevels;
  };
  double MakeNode(const CentreTable& table, int32_t begin,
                  int32_t end) noexcept;
  void SplitNode(const CentreTable& table, int32_t node, double minSigma2,
                 Parting parting) noexcept;
  double FitBox(const CentreTable& table, int32_t node) noexcept;
  double WidthFloor(int32_t root) const noexcept;
  int32_t ClassSplit(const CentreTable& table, int32_t node, double low,
                     double high) const noexcept;
  int32_t WidestSide(int32_t node) const noexcept;
  const double* Low(int32_t node) const noexcept {
    return boxes_.data() + static_cast<std::size_t>(node) * 2 * inputSize_;
  }
  const double* High(int32_t node) const noexcept {
    return Low(node) + inputSize_;
  }
  // The squared distance from x to the box of a node, as a bound.
  double BoxSquaredDistance(int32_t node, const double* x) const noexcept;
  // The bound on the exponent of every neuron of a node at x.
  double ExponentBound(int32_t node, const double* x) const noexcept;
  // Calls visit(i) for every covered neuron i in a box whose exponent bound
  // at x is above `exponent`.
  template <typename Visit>
  void ForEachEntryAbove(const double* x, double exponent,
                         Visit&& visit) const noexcept;
  // Applies scratch_ (kRemoved for a removed neuron) to the entries.
  void Renumber(int32_t survivors) noexcept;

  int32_t inputSize_ = 0;
  int32_t covered_ = 0;
  int32_t removed_ = 0;
  std::vector<Tree> trees_;
  std::vector<int32_t> order_;  // neuron indices, a leaf's together
  std::vector<Node> nodes_;     // in depth-first order, the root first
  std::vector<double> boxes_;   // per node: the low corner, then the high
  // One entry per neuron: a removal's new indices, or a query's neurons.
  mutable std::vector<int32_t> scratch_;
  // One bit per neuron, all clear between queries: the neurons a query found,
  // read back in index order.
  mutable std::vector<uint64_t> found_;
};

template <typename Doomed>
void CentreIndex::RemoveWhere(Doomed doomed) noexcept {
  int32_t kept = 0;
  scratch_.resize(static_cast<std::size_t>(covered_));
  for (int32_t i = 0; i < covered_; ++i) {
    scratch_[i] = doomed(i) ? kRemoved : kept++;
  }
  Renumber(kept);
}

template <typename Visit>
void CentreIndex::ForEachEntryAbove(const double* x, double exponent,
                                    Visit&& visit) const noexcept {
  // The depth is below 40 for 2^31 neurons (31 levels in space, 8 by width);
  // each step pops one node and pushes at most two.
  int32_t stack[64];
  for (const Tree& tree : trees_) {
    int32_t top = 0;
    stack[top++] = tree.root;
    while (top > 0) {
      const int32_t node = stack[--top];
      if (!(ExponentBound(node, x) > exponent)) continue;
      const Node& n = nodes_[node];
      if (n.right >= 0) {
        stack[top++] = n.right;
        stack[top++] = node + 1;
        continue;
      }
      for (int32_t p = n.begin; p < n.end; ++p) {
        if (order_[p] != kRemoved) visit(order_[p]);
      }
    }
  }
}

template <typename Visit>
int32_t CentreIndex::ForEachAbove(const CentreTable& table, const double* x,
                                  double exponent,
                                  Visit&& visit) const noexcept {
  int32_t visited = 0;
  ForEachEntryAbove(x, exponent, [&](int32_t i) {
    ++visited;
    visit(i, table.SquaredDistance(x, i));
  });
  return visited;
}

}  // namespace kova
