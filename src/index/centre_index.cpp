// The k-d tree: building, keeping it true through removals, and the nearest
// centre search.
#include "index/centre_index.h"

#include <algorithm>
#include <limits>

#include "kernels/activation.h"
#include "math/exp_log.h"

namespace kova {

namespace {

// Neurons a leaf holds at most. Every leaf but the last of a build is full:
// a node splits off a multiple of kLeafSize neurons to its first child.
constexpr int32_t kLeafSize = 16;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A neuron's term in the output is left out beyond squared distance about
// kReachSquared * Sigma2: the output's cut on exponents, relative to the sum
// of its first terms, is typically near -50. Only the choice of splits uses
// it, as it does the spread below.
constexpr double kReachSquared = 2 * 50.0;
constexpr double kClassSpread = 32.0;
// Parts by width below a node at most this deep, which bounds a tree's depth
// at 8 more than its splits in space need, whatever the widths.
constexpr int32_t kMostClassLevels = 8;

// Trees there can be: each holds more than twice the entries of the next.
constexpr std::size_t kMostTrees = 32;

// A tree of l leaves has 2 l - 1 nodes.
std::size_t NodesFor(std::size_t neurons) noexcept {
  const std::size_t leaves = (neurons + kLeafSize - 1) / kLeafSize;
  return leaves == 0 ? 0 : 2 * leaves - 1;
}

}  // namespace

// An entry, a scratch entry and a bit per neuron (a byte, rounded up), and
// two nodes with their boxes per leaf, rounded up.
std::size_t CentreIndex::BytesPerNeuron(int32_t inputSize) noexcept {
  const std::size_t node =
      sizeof(Node) + 2 * sizeof(double) * static_cast<std::size_t>(inputSize);
  return 2 * sizeof(int32_t) + 1 + (2 * node + kLeafSize - 1) / kLeafSize;
}

// Room for one tree over all neurons, which Extend falls back to when the
// trees it would make do not fit.
void CentreIndex::Reserve(std::size_t neurons, int32_t inputSize) {
  const std::size_t nodes = NodesFor(neurons);
  trees_.reserve(kMostTrees);
  order_.reserve(neurons);
  scratch_.reserve(neurons);
  found_.resize((neurons + 63) / 64, 0);
  nodes_.reserve(nodes);
  boxes_.reserve(nodes * 2 * static_cast<std::size_t>(inputSize));
  inputSize_ = inputSize;
}

void CentreIndex::Build(const CentreTable& table, int32_t n,
                        Splits splits) noexcept {
  DropTrees(0);
  removed_ = 0;
  covered_ = 0;
  if (n > 0) AddTree(table, 0, n, splits);
  covered_ = n;
}

// The new tree takes in the trees after the last one that holds more than
// twice its entries.
void CentreIndex::Extend(const CentreTable& table, int32_t n) noexcept {
  if (n <= covered_) return;
  std::size_t t = trees_.size();
  int32_t begin = covered_;
  while (t > 0 && EntriesOf(t - 1) <= 2 * static_cast<std::size_t>(n - begin)) {
    --t;
    begin = trees_[t].begin;
  }
  const std::size_t entries =
      (t < trees_.size() ? trees_[t].firstEntry : order_.size()) + (n - begin);
  const std::size_t nodes =
      (t < trees_.size() ? trees_[t].root : nodes_.size()) +
      NodesFor(static_cast<std::size_t>(n - begin));
  if (entries > order_.capacity() || nodes > nodes_.capacity() ||
      t >= kMostTrees) {
    return Build(table, n, Splits::kWidthFirst);
  }
  DropTrees(t);
  AddTree(table, begin, n, Splits::kWidthFirst);
  covered_ = n;
}

std::size_t CentreIndex::EntriesOf(std::size_t t) const noexcept {
  const std::size_t end =
      t + 1 < trees_.size() ? static_cast<std::size_t>(trees_[t + 1].firstEntry)
                            : order_.size();
  return end - static_cast<std::size_t>(trees_[t].firstEntry);
}

void CentreIndex::AddTree(const CentreTable& table, int32_t begin, int32_t end,
                          Splits splits) noexcept {
  const Tree tree{begin, static_cast<int32_t>(nodes_.size()),
                  static_cast<int32_t>(order_.size()), splits};
  for (int32_t i = begin; i < end; ++i) order_.push_back(i);
  const auto root = static_cast<int32_t>(nodes_.size());
  const double minSigma2 =
      MakeNode(table, tree.firstEntry, static_cast<int32_t>(order_.size()));
  const Parting parting = splits == Splits::kInSpace
                              ? Parting{kInfinity, 0}
                              : Parting{WidthFloor(root), kMostClassLevels};
  SplitNode(table, root, minSigma2, parting);
  trees_.push_back(tree);
}

void CentreIndex::DropTrees(std::size_t t) noexcept {
  if (t >= trees_.size()) return;
  const auto first = order_.begin() + trees_[t].firstEntry;
  removed_ -= static_cast<int32_t>(std::count(first, order_.end(), kRemoved));
  order_.erase(first, order_.end());
  nodes_.resize(static_cast<std::size_t>(trees_[t].root));
  boxes_.resize(nodes_.size() * 2 * static_cast<std::size_t>(inputSize_));
  trees_.resize(t);
}

// The box and largest width of the node's neurons, all present; returns
// their smallest width.
double CentreIndex::FitBox(const CentreTable& table, int32_t node) noexcept {
  const Node& n = nodes_[node];
  double* low = boxes_.data() + static_cast<std::size_t>(node) * 2 * inputSize_;
  double* high = low + inputSize_;
  double maxSigma2 = 0.0;
  double minSigma2 = kInfinity;
  for (int32_t k = 0; k < inputSize_; ++k) {
    low[k] = kInfinity;
    high[k] = -kInfinity;
  }
  for (int32_t p = n.begin; p < n.end; ++p) {
    const int32_t i = order_[p];
    for (int32_t k = 0; k < inputSize_; ++k) {
      const double mu = table.Mu(i, k);
      low[k] = std::min(low[k], mu);
      high[k] = std::max(high[k], mu);
    }
    maxSigma2 = std::max(maxSigma2, table.sigma2[i]);
    minSigma2 = std::min(minSigma2, table.sigma2[i]);
  }
  nodes_[node].maxSigma2 = maxSigma2;
  return minSigma2;
}

int32_t CentreIndex::WidestSide(int32_t node) const noexcept {
  const double* low = Low(node);
  const double* high = High(node);
  int32_t widest = 0;
  for (int32_t k = 1; k < inputSize_; ++k) {
    if (high[k] - low[k] > high[widest] - low[widest]) widest = k;
  }
  return widest;
}

// The output visits a node wherever its widest neuron's term can be nonzero,
// within about sqrt(kReachSquared * maxSigma2) of its box, so a wide neuron
// among narrow ones makes the output visit all of them. A tree built for
// growth therefore first parts its neurons into classes of widths within a
// factor kClassSpread, and then splits each class in space. Widths below the
// floor, whose reach is below the side of a leaf, count as the floor: parting
// them would gain nothing. Every class costs the training step's queries a
// walk of its own, so the classes are few and wide.
double CentreIndex::WidthFloor(int32_t root) const noexcept {
  const Node& n = nodes_[root];
  if (n.end - n.begin <= kLeafSize) return kInfinity;  // one leaf, no parts
  const int32_t k = WidestSide(root);
  const double side = High(root)[k] - Low(root)[k];
  const double leafShare = static_cast<double>(kLeafSize) / (n.end - n.begin);
  // A leaf's side squared, side^2 * leafShare^(2 / InputSize), through the
  // library's own exp and log (their domains: 0 < leafShare < 1 and a
  // negative exponent): a platform's would bring its x87 code into the 32-bit
  // Windows library.
  const double leafSide2 = side * side * Exp(Log(leafShare) * 2.0 / inputSize_);
  return leafSide2 / kReachSquared;
}

// Where a node's neurons, widths from `low` to `high` (0 < low < high),
// part: as many of them, in whole leaves, as have widths in the lower half
// of the classes that reach from low to high.
int32_t CentreIndex::ClassSplit(const CentreTable& table, int32_t node,
                                double low, double high) const noexcept {
  const Node& n = nodes_[node];
  int32_t classes = 0;
  for (double top = low; top < high; top *= kClassSpread) ++classes;
  double boundary = high;
  for (int32_t c = 0; c < classes / 2; ++c) boundary /= kClassSpread;
  int32_t below = 0;
  for (int32_t p = n.begin; p < n.end; ++p) {
    below += table.sigma2[order_[p]] < boundary;
  }
  const int32_t lastLeaf = (n.end - n.begin - 1) / kLeafSize;
  const int32_t leaves = (below + kLeafSize / 2) / kLeafSize;
  return std::clamp(leaves, 1, lastLeaf) * kLeafSize;
}

// Adds a node over order_[begin, end) with its box and largest width;
// returns its smallest width.
double CentreIndex::MakeNode(const CentreTable& table, int32_t begin,
                             int32_t end) noexcept {
  const auto node = static_cast<int32_t>(nodes_.size());
  nodes_.push_back(Node{begin, end, -1, 0.0});
  boxes_.resize(boxes_.size() + 2 * static_cast<std::size_t>(inputSize_));
  return FitBox(table, node);
}

// Parts by width while `parting` allows it (see WidthFloor), else splits at
// the median of the widest side, rounded up to whole leaves; the children
// follow.
void CentreIndex::SplitNode(const CentreTable& table, int32_t node,
                            double minSigma2, Parting parting) noexcept {
  const int32_t begin = nodes_[node].begin;
  const int32_t end = nodes_[node].end;
  const int32_t count = end - begin;
  if (count <= kLeafSize) return;
  const double low = std::max(minSigma2, parting.widthFloor);
  const double high = nodes_[node].maxSigma2;
  const auto first = order_.begin() + begin;
  const auto last = order_.begin() + end;
  int32_t middle;
  if (parting.classLevels > 0 && low > 0.0 && high > kClassSpread * low) {
    --parting.classLevels;
    middle = begin + ClassSplit(table, node, low, high);
    std::nth_element(first, order_.begin() + middle, last,
                     [&table](int32_t a, int32_t b) {
                       return table.sigma2[a] < table.sigma2[b];
                     });
  } else {
    parting.classLevels = 0;
    middle = begin + (count + 2 * kLeafSize - 1) / (2 * kLeafSize) * kLeafSize;
    const int32_t k = WidestSide(node);
    std::nth_element(first, order_.begin() + middle, last,
                     [&table, k](int32_t a, int32_t b) {
                       return table.Mu(a, k) < table.Mu(b, k);
                     });
  }
  SplitNode(table, node + 1, MakeNode(table, begin, middle), parting);
  const auto right = static_cast<int32_t>(nodes_.size());
  SplitNode(table, right, MakeNode(table, middle, end), parting);
  nodes_[node].right = right;
}

// Children follow their parent, so a backward pass meets them first.
void CentreIndex::RefreshWidths(const CentreTable& table) noexcept {
  for (auto node = static_cast<int32_t>(nodes_.size()) - 1; node >= 0; --node) {
    Node& n = nodes_[node];
    double maxSigma2 = 0.0;
    if (n.right >= 0) {
      maxSigma2 =
          std::max(nodes_[node + 1].maxSigma2, nodes_[n.right].maxSigma2);
    } else {
      for (int32_t p = n.begin; p < n.end; ++p) {
        if (order_[p] != kRemoved) {
          maxSigma2 = std::max(maxSigma2, table.sigma2[order_[p]]);
        }
      }
    }
    n.maxSigma2 = maxSigma2;
  }
}

void CentreIndex::Remove(int32_t i) noexcept {
  if (i >= covered_) return;
  scratch_.resize(static_cast<std::size_t>(covered_));
  for (int32_t p = 0; p < covered_; ++p) scratch_[p] = p < i ? p : p - 1;
  scratch_[i] = kRemoved;
  Renumber(covered_ - 1);
}

void CentreIndex::Truncate(int32_t n) noexcept {
  if (n >= covered_) return;
  scratch_.resize(static_cast<std::size_t>(covered_));
  for (int32_t p = 0; p < covered_; ++p) scratch_[p] = p < n ? p : kRemoved;
  Renumber(n);
}

// A removed neuron's entry stays in its leaf, marked; boxes and widths stay
// as they were, which still bound the neurons left. Each tree then begins at
// the number of neurons kept before its old begin.
void CentreIndex::Renumber(int32_t survivors) noexcept {
  for (int32_t& entry : order_) {
    if (entry == kRemoved) continue;
    entry = scratch_[entry];
    if (entry == kRemoved) ++removed_;
  }
  int32_t kept = 0;
  std::size_t t = 0;
  for (int32_t i = 0; i <= covered_ && t < trees_.size(); ++i) {
    while (t < trees_.size() && trees_[t].begin == i) trees_[t++].begin = kept;
    if (i < covered_ && scratch_[i] != kRemoved) ++kept;
  }
  covered_ = survivors;
}

double CentreIndex::BoxSquaredDistance(int32_t node,
                                       const double* x) const noexcept {
  const double* low = Low(node);
  const double* high = High(node);
  double d2 = 0.0;
  for (int32_t k = 0; k < inputSize_; ++k) {
    // x - Mu for the Mu of the box nearest to x: x itself inside it.
    const double nearest = std::min(std::max(x[k], low[k]), high[k]);
    const double d = x[k] - nearest;
    d2 += d * d;
  }
  return d2;
}

// For a neuron of width s <= maxSigma2 at squared distance d2 >= bound:
// -0.5 * d2 <= -0.5 * bound <= 0, and dividing a non-positive number by a
// larger positive one gives a larger result, so its exponent is at most
// -0.5 * bound / maxSigma2. A neuron of width 0.0 has exponent 0.0 at its own
// centre (bound 0.0, and the quotient is -0.0 there: equal) and -infinity
// elsewhere; with maxSigma2 0.0 every neuron has width 0.0.
double CentreIndex::ExponentBound(int32_t node,
                                  const double* x) const noexcept {
  const double bound = BoxSquaredDistance(node, x);
  const double maxSigma2 = nodes_[node].maxSigma2;
  if (maxSigma2 == 0.0) return bound == 0.0 ? 0.0 : -kInfinity;
  return -0.5 * bound / maxSigma2;
}

// The neurons are marked in the bit set and read back word by word, which
// costs less than sorting them when they are more than a few. Only the
// neurons whose exponent is above the cut are marked, so the caller
// evaluates exp on those alone.
CentreIndex::Found CentreIndex::ExponentsAbove(
    const CentreTable& table, const double* x, double cut,
    double* exponent) const noexcept {
  int32_t measured = 0;
  ForEachEntryAbove(x, cut, [&](int32_t i) {
    ++measured;
    const double e = Exponent(table.SquaredDistance(x, i), table.sigma2[i]);
    if (e <= cut) return;
    exponent[i] = e;
    found_[static_cast<uint32_t>(i) / 64] |= uint64_t{1} << (i % 64);
  });
  scratch_.clear();
  const std::size_t words = (static_cast<std::size_t>(covered_) + 63) / 64;
  for (std::size_t w = 0; w < words; ++w) {
    for (uint64_t bits = found_[w]; bits != 0; bits &= bits - 1) {
      scratch_.push_back(static_cast<int32_t>(w * 64) + __builtin_ctzll(bits));
    }
    found_[w] = 0;
  }
  return Found{scratch_.data(), static_cast<int32_t>(scratch_.size()),
               measured};
}

double CentreIndex::Nearest(const CentreTable& table, const double* x,
                            int32_t except, double nearest,
                            int32_t& measured) const noexcept {
  for (const Tree& tree : trees_) {
    nearest = NearestBelow(table, tree.root, x, except, nearest, measured);
  }
  return nearest;
}

// Depth first, the nearer child first; a node whose box is no nearer than
// the nearest centre found cannot hold a nearer one.
double CentreIndex::NearestBelow(const CentreTable& table, int32_t root,
                                 const double* x, int32_t except,
                                 double nearest,
                                 int32_t& measured) const noexcept {
  struct Pending {
    int32_t node;
    double bound;
  };
  Pending stack[64];
  int32_t top = 0;
  stack[top++] = Pending{root, BoxSquaredDistance(root, x)};
  while (top > 0) {
    const Pending next = stack[--top];
    if (!(next.bound < nearest)) continue;
    const Node& n = nodes_[next.node];
    if (n.right < 0) {
      nearest = NearestInLeaf(table, x, n, except, nearest, measured);
      continue;
    }
    Pending first{next.node + 1, BoxSquaredDistance(next.node + 1, x)};
    Pending second{n.right, BoxSquaredDistance(n.right, x)};
    if (second.bound < first.bound) std::swap(first, second);
    stack[top++] = second;
    stack[top++] = first;
  }
  return nearest;
}

int64_t CentreIndex::AllNearest(const CentreTable& table,
                                double* nearest) const noexcept {
  int64_t measured = 0;
  int32_t siblings[64];
  if (!trees_.empty()) {
    AllNearestBelow(table, trees_[0].root, siblings, 0, nearest, measured);
  }
  return measured;
}

// Every neuron not in a leaf is below one of the leaf's ancestors' other
// children, so searching the leaf and then those, nearest ancestor first,
// searches all.
void CentreIndex::AllNearestBelow(const CentreTable& table, int32_t node,
                                  int32_t* siblings, int32_t depth,
                                  double* nearest,
                                  int64_t& measured) const noexcept {
  const Node& n = nodes_[node];
  if (n.right >= 0) {
    siblings[depth] = n.right;
    AllNearestBelow(table, node + 1, siblings, depth + 1, nearest, measured);
    siblings[depth] = node + 1;
    AllNearestBelow(table, n.right, siblings, depth + 1, nearest, measured);
    return;
  }
  for (int32_t p = n.begin; p < n.end; ++p) {
    const int32_t i = order_[p];
    if (i == kRemoved) continue;
    double centre[kMostInputs];
    for (int32_t k = 0; k < inputSize_; ++k) centre[k] = table.Mu(i, k);
    int32_t count = 0;
    double best = NearestInLeaf(table, centre, n, i, kInfinity, count);
    for (int32_t up = depth - 1; up >= 0; --up) {
      best = NearestBelow(table, siblings[up], centre, i, best, count);
    }
    nearest[i] = best;
    measured += count;
  }
}

double CentreIndex::NearestInLeaf(const CentreTable& table, const double* x,
                                  const Node& leaf, int32_t except,
                                  double nearest,
                                  int32_t& measured) const noexcept {
  for (int32_t p = leaf.begin; p < leaf.end; ++p) {
    const int32_t i = order_[p];
    if (i == kRemoved || i == except) continue;
    ++measured;
    const double d2 = table.SquaredDistance(x, i);
    if (d2 < nearest) nearest = d2;
  }
  return nearest;
}

}  // namespace kova
