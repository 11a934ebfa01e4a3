// The k-d tree: building, keeping it true through removals, and the nearest
// centre search.
#include "index/centre_index.h"

#include <algorithm>
#include <limits>

namespace kova {

namespace {

// Neurons a leaf holds at most. Every leaf but the last of a build is full:
// a node splits off a multiple of kLeafSize neurons to its first child.
constexpr int32_t kLeafSize = 16;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A tree of l leaves has 2 l - 1 nodes.
std::size_t MostNodes(std::size_t neurons) noexcept {
  const std::size_t leaves = (neurons + kLeafSize - 1) / kLeafSize;
  return leaves == 0 ? 0 : 2 * leaves - 1;
}

}  // namespace

// An entry and a scratch entry per neuron, and two nodes with their boxes per
// leaf, rounded up.
std::size_t CentreIndex::BytesPerNeuron(int32_t inputSize) noexcept {
  const std::size_t node =
      sizeof(Node) + 2 * sizeof(double) * static_cast<std::size_t>(inputSize);
  return 2 * sizeof(int32_t) + (2 * node + kLeafSize - 1) / kLeafSize;
}

void CentreIndex::Reserve(std::size_t neurons, int32_t inputSize) {
  const std::size_t nodes = MostNodes(neurons);
  order_.reserve(neurons);
  scratch_.reserve(neurons);
  nodes_.reserve(nodes);
  boxes_.reserve(nodes * 2 * static_cast<std::size_t>(inputSize));
}

void CentreIndex::Build(const CentreTable& table, int32_t n) noexcept {
  inputSize_ = table.inputSize;
  covered_ = n;
  removed_ = 0;
  scratch_.resize(static_cast<std::size_t>(n));
  order_.resize(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) order_[i] = i;
  nodes_.clear();
  boxes_.clear();
  if (n > 0) BuildNode(table, 0, n);
}

// The box and largest width of the node's neurons, all present.
void CentreIndex::FitBox(const CentreTable& table, int32_t node) noexcept {
  const Node& n = nodes_[node];
  double* low = boxes_.data() + static_cast<std::size_t>(node) * 2 * inputSize_;
  double* high = low + inputSize_;
  double maxSigma2 = 0.0;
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
  }
  nodes_[node].maxSigma2 = maxSigma2;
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

// Splits at the median of the widest side, rounded up to whole leaves.
int32_t CentreIndex::BuildNode(const CentreTable& table, int32_t begin,
                               int32_t end) noexcept {
  const auto node = static_cast<int32_t>(nodes_.size());
  nodes_.push_back(Node{begin, end, -1, 0.0});
  boxes_.resize(boxes_.size() + 2 * static_cast<std::size_t>(inputSize_));
  FitBox(table, node);
  const int32_t count = end - begin;
  if (count <= kLeafSize) return node;
  const int32_t k = WidestSide(node);
  const int32_t half = (count + 2 * kLeafSize - 1) / (2 * kLeafSize);
  const int32_t middle = begin + half * kLeafSize;
  std::nth_element(order_.begin() + begin, order_.begin() + middle,
                   order_.begin() + end, [&table, k](int32_t a, int32_t b) {
                     return table.Mu(a, k) < table.Mu(b, k);
                   });
  BuildNode(table, begin, middle);
  const int32_t right = BuildNode(table, middle, end);
  nodes_[node].right = right;
  return node;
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
// as they were, which still bound the neurons left.
void CentreIndex::Renumber(int32_t survivors) noexcept {
  for (int32_t& entry : order_) {
    if (entry == kRemoved) continue;
    entry = scratch_[entry];
    if (entry == kRemoved) ++removed_;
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

const int32_t* CentreIndex::SortedAbove(const double* x, double exponent,
                                        int32_t& count) const noexcept {
  scratch_.clear();
  ForEachEntryAbove(x, exponent, [this](int32_t i) { scratch_.push_back(i); });
  std::sort(scratch_.begin(), scratch_.end());
  count = static_cast<int32_t>(scratch_.size());
  return scratch_.data();
}

// Depth first, the nearer child first; a node whose box is no nearer than
// the nearest centre found cannot hold a nearer one.
double CentreIndex::Nearest(const CentreTable& table, const double* x,
                            int32_t except, double nearest,
                            int32_t& measured) const noexcept {
  if (covered_ == 0) return nearest;
  struct Pending {
    int32_t node;
    double bound;
  };
  Pending stack[64];
  int32_t top = 0;
  stack[top++] = Pending{0, BoxSquaredDistance(0, x)};
  while (top > 0) {
    const Pending next = stack[--top];
    if (!(next.bound < nearest)) continue;
    const Node& n = nodes_[next.node];
    if (n.right < 0) {
      for (int32_t p = n.begin; p < n.end; ++p) {
        const int32_t i = order_[p];
        if (i == kRemoved || i == except) continue;
        ++measured;
        const double d2 = table.SquaredDistance(x, i);
        if (d2 < nearest) nearest = d2;
      }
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

}  // namespace kova
