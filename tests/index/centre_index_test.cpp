// The spatial index against brute force: every neuron whose exponent at a
// point is above a cut is found, the nearest centre is the exact minimum,
// and both stay so through removals that close up the indices and through
// neurons added a few at a time.
#include "index/centre_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/exponent_cut.h"
#include "kernels/activation.h"
#include "math/bits.h"
#include "math/exp_log.h"

namespace kova {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Centres and widths laid out as a network holds them, rebuilt from the
// plain lists after every change.
class Table {
 public:
  explicit Table(int32_t inputSize) : inputSize_(inputSize) {}

  int32_t Size() const { return static_cast<int32_t>(widths_.size()); }
  void Add(const std::vector<double>& mu, double sigma2) {
    points_.push_back(mu);
    widths_.push_back(sigma2);
    Lay();
  }
  template <typename Doomed>
  void RemoveWhere(Doomed doomed) {
    std::vector<std::vector<double>> points;
    std::vector<double> widths;
    for (int32_t i = 0; i < Size(); ++i) {
      if (doomed(i)) continue;
      points.push_back(points_[i]);
      widths.push_back(widths_[i]);
    }
    points_ = points;
    widths_ = widths;
    Lay();
  }
  CentreTable View() const {
    return CentreTable{centres_.data(), sigma2_.data(), inputSize_};
  }
  double Exponent(const double* x, int32_t i) const {
    return kova::Exponent(View().SquaredDistance(x, i), widths_[i]);
  }

 private:
  void Lay() {
    const std::size_t groups = GroupCount(Size());
    centres_.assign(groups * GroupSize(inputSize_), kInf);
    sigma2_.assign(groups * kLanes, 1.0);
    for (int32_t i = 0; i < Size(); ++i) {
      for (int32_t k = 0; k < inputSize_; ++k) {
        centres_[CentreOffset(i, inputSize_) + k * kLanes] = points_[i][k];
      }
      sigma2_[i] = widths_[i];
    }
  }

  int32_t inputSize_;
  std::vector<std::vector<double>> points_;
  std::vector<double> widths_;
  std::vector<double> centres_, sigma2_;
};

// Widths as training gives them (from 0.0 for twins to 50), and two edges of
// the trees' parts by width: widths of every binade down to the subnormals,
// and twins of width 0.0 all on one point but for the first neuron's 50.
enum class Widths { kMixed, kEveryBinade, kTwinsOnOnePoint };

struct Shape {
  int32_t inputSize;
  int32_t neurons;
  Widths widths = Widths::kMixed;
};

class CentreIndexTest : public ::testing::TestWithParam<Shape> {
 protected:
  CentreIndexTest() : table_(GetParam().inputSize), rng_(GetParam().neurons) {
    index_.Reserve(GetParam().neurons + 64, GetParam().inputSize);
  }

  // Points on a coarse lattice (duplicates, ties) or anywhere in a box;
  // widths from 0.0 (twins) to 50.
  std::vector<double> Point() {
    std::vector<double> x(static_cast<std::size_t>(GetParam().inputSize));
    if (GetParam().widths == Widths::kTwinsOnOnePoint) {
      std::fill(x.begin(), x.end(), 1.5);
      return x;
    }
    const bool lattice = std::bernoulli_distribution(0.3)(rng_);
    std::uniform_real_distribution<double> u(-20.0, 20.0);
    for (double& v : x) v = lattice ? std::round(u(rng_) / 4) : u(rng_);
    return x;
  }
  double Width() {
    switch (GetParam().widths) {
      case Widths::kMixed: {
        const double widths[] = {0.0, 1e-3, 0.5, 2.0, 50.0};
        return widths[std::uniform_int_distribution<int>(0, 4)(rng_)];
      }
      case Widths::kEveryBinade:
        return std::ldexp(50.0,
                          -std::uniform_int_distribution<int>(0, 1080)(rng_));
      case Widths::kTwinsOnOnePoint:
        return table_.Size() == 0 ? 50.0 : 0.0;
    }
    return 0.0;
  }
  void Grow(int32_t n) {
    for (int32_t i = 0; i < n; ++i) table_.Add(Point(), Width());
  }

  // The queries at many points against brute force; "" when all agree.
  std::string Check() {
    const CentreTable view = table_.View();
    const int32_t covered = index_.Covered();
    for (int q = 0; q < 40; ++q) {
      const std::vector<double> x =
          q % 4 == 0 && covered > 0 ? Centre(q % covered) : Point();
      for (double activation : {0.0, 1e-300, 0.5, 0.999}) {
        const double cut = LargestExponentAtMost(activation);
        std::multiset<int32_t> visited;
        index_.ForEachAbove(view, x.data(), cut, [&](int32_t i, double d2) {
          visited.insert(i);
          if (d2 != view.SquaredDistance(x.data(), i)) visited.insert(-1);
        });
        std::vector<double> exponent(static_cast<std::size_t>(covered));
        const CentreIndex::Found found =
            index_.ExponentsAbove(view, x.data(), cut, exponent.data());
        std::vector<int32_t> above;
        for (int32_t i = 0; i < covered; ++i) {
          if (!(table_.Exponent(x.data(), i) <= cut)) above.push_back(i);
        }
        if (std::vector<int32_t>(found.neurons, found.neurons + found.count) !=
            above) {
          return "ExponentsAbove gives other neurons than brute force";
        }
        for (int32_t i : above) {
          if (BitsOf(exponent[i]) != BitsOf(table_.Exponent(x.data(), i)))
            return "ExponentsAbove's exponent of " + std::to_string(i);
        }
        if (found.measured != static_cast<int32_t>(visited.size()))
          return "ExponentsAbove measured other neurons than ForEachAbove";
        for (int32_t i : visited) {
          if (i < 0 || i >= covered || visited.count(i) > 1)
            return "a neuron visited twice, or one not covered";
        }
        for (int32_t i = 0; i < covered; ++i) {
          if (table_.Exponent(x.data(), i) > cut && visited.count(i) == 0)
            return "neuron " + std::to_string(i) + " missed";
        }
      }
      const int32_t except = covered > 0 ? q % covered : -1;
      double nearest = kInf;
      for (int32_t j = 0; j < covered; ++j) {
        if (j != except)
          nearest = std::min(nearest, view.SquaredDistance(x.data(), j));
      }
      int32_t measured = 0;
      if (index_.Nearest(view, x.data(), except, kInf, measured) != nearest)
        return "nearest centre differs";
    }
    return "";
  }

  std::vector<double> Centre(int32_t i) const {
    std::vector<double> x(static_cast<std::size_t>(GetParam().inputSize));
    for (int32_t k = 0; k < GetParam().inputSize; ++k) {
      x[k] = table_.View().Mu(i, k);
    }
    return x;
  }

  Table table_;
  CentreIndex index_;
  std::mt19937_64 rng_;
};

TEST_P(CentreIndexTest, OneTreeAnswersAsBruteForce) {
  Grow(GetParam().neurons);
  for (auto splits :
       {CentreIndex::Splits::kInSpace, CentreIndex::Splits::kWidthFirst}) {
    index_.Build(table_.View(), table_.Size(), splits);
    EXPECT_EQ(Check(), "") << static_cast<int>(splits);
  }
  // Every neuron's nearest other centre at once, as Shrink asks for it.
  index_.Build(table_.View(), table_.Size(), CentreIndex::Splits::kInSpace);
  std::vector<double> nearest(static_cast<std::size_t>(table_.Size()));
  index_.AllNearest(table_.View(), nearest.data());
  for (int32_t i = 0; i < table_.Size(); ++i) {
    const std::vector<double> centre = Centre(i);
    double expected = kInf;
    for (int32_t j = 0; j < table_.Size(); ++j) {
      if (j != i) {
        expected =
            std::min(expected, table_.View().SquaredDistance(centre.data(), j));
      }
    }
    ASSERT_EQ(nearest[i], expected) << "neuron " << i;
  }
}

TEST_P(CentreIndexTest, TreesTakingInNewNeuronsAnswerAsBruteForce) {
  for (int32_t n = 0; n < GetParam().neurons; n += 7) {
    Grow(7);
    index_.Extend(table_.View(), table_.Size());
  }
  EXPECT_EQ(Check(), "");
}

// Removed neurons leave marked entries and looser boxes behind; the indices
// of the rest move down.
TEST_P(CentreIndexTest, RemovalsKeepItTrue) {
  Grow(GetParam().neurons);
  index_.Extend(table_.View(), table_.Size());
  const auto everyThird = [](int32_t i) { return i % 3 == 1; };
  index_.RemoveWhere(everyThird);
  table_.RemoveWhere(everyThird);
  ASSERT_EQ(index_.Covered(), table_.Size());
  EXPECT_EQ(Check(), "") << "after RemoveWhere";
  for (int32_t i : {0, table_.Size() / 2, table_.Size() - 1}) {
    index_.Remove(i);
    table_.RemoveWhere([i](int32_t j) { return j == i; });
  }
  EXPECT_EQ(Check(), "") << "after Remove";
  Grow(5);  // past the index: not covered until Extend
  index_.Truncate(table_.Size() - 8);
  table_.RemoveWhere([this](int32_t j) { return j >= table_.Size() - 8; });
  EXPECT_EQ(Check(), "") << "after Truncate";
  Grow(30);
  index_.Extend(table_.View(), table_.Size());
  EXPECT_EQ(Check(), "") << "after Extend";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CentreIndexTest,
    ::testing::Values(Shape{1, 300}, Shape{2, 600}, Shape{3, 400},
                      Shape{8, 300}, Shape{16, 100}, Shape{2, 5000},
                      Shape{2, 3000, Widths::kEveryBinade},
                      Shape{3, 3000, Widths::kTwinsOnOnePoint}));

// A neuron whose exponent is the first above the cut, at the far end of its
// box from the point: the bound must not be below the neuron's own exponent
// by even one unit in the last place.
TEST(CentreIndexBound, HoldsAtTheCutItself) {
  for (double activation : {0.0, 0.5, 0.999}) {
    for (double sigma2 : {1e-3, 0.7, 50.0}) {
      const double cut = LargestExponentAtMost(activation);
      Table table(2);
      table.Add({0.0, 0.0}, sigma2);
      table.Add({-1.0, 3.0}, 0.0);
      CentreIndex index;
      index.Reserve(2, 2);
      index.Build(table.View(), 2, CentreIndex::Splits::kWidthFirst);
      // The last point on the axis whose exponent is still above the cut,
      // found a unit in the last place at a time from where the real
      // arithmetic puts it.
      double x[2] = {std::sqrt(-2.0 * cut * sigma2), 0.0};
      while (!(table.Exponent(x, 0) > cut)) x[0] = std::nextafter(x[0], 0.0);
      while (table.Exponent(x, 0) > cut) x[0] = std::nextafter(x[0], kInf);
      x[0] = std::nextafter(x[0], 0.0);
      ASSERT_GT(table.Exponent(x, 0), cut);
      bool found = false;
      index.ForEachAbove(table.View(), x, cut,
                         [&](int32_t i, double) { found |= i == 0; });
      EXPECT_TRUE(found) << activation << " " << sigma2;
    }
  }
}

// The cut is the last exponent whose exp is at most the activation.
TEST(ExponentCut, IsWhereExpCrossesTheActivation) {
  for (double activation :
       {0.0, 4.9e-324, 1e-300, 0.3, 0.5, 0.999, 0.9999999999999999}) {
    const double cut = LargestExponentAtMost(activation);
    EXPECT_LE(Exp(cut), activation) << activation;
    EXPECT_GT(Exp(std::nextafter(cut, kInf)), activation) << activation;
  }
  for (double activation : {1.0, 2.0, kInf}) {
    EXPECT_EQ(LargestExponentAtMost(activation), 0.0) << activation;
  }
}

// A term at the negligible exponent leaves the sum and every larger sum as
// they are; on a sum with an odd last bit, the next exponent up does not.
TEST(ExponentCut, NegligibleTermsLeaveTheSumAsItIs) {
  const double odd = std::nextafter(1.0, 2.0);
  for (double sum : {odd, 0.5, 3.0000000000000004e-5, 7.0e-300, 1e6 + 1,
                     std::nextafter(2.0, 0.0), 1.0e-307}) {
    const double cut = NegligibleExponent(sum);
    ASSERT_GT(cut, -kInf) << sum;
    for (double later : {sum, std::nextafter(sum, kInf), 2 * sum, 1e300}) {
      for (double w : {1.0, 0.75, 1e-300}) {
        EXPECT_EQ(later + Exp(cut) * w, later) << sum << " " << later;
      }
    }
    if (BitsOf(sum) % 2 == 1) {
      EXPECT_NE(sum + Exp(std::nextafter(cut, kInf)), sum) << sum;
    }
  }
  // Below 2^-1021 half the gap to the next double is not a double.
  for (double sum : {std::numeric_limits<double>::min(), 1e-310, 4.9e-324}) {
    EXPECT_EQ(NegligibleExponent(sum), -kInf) << sum;
  }
}

// Every exponent up to the cut has a difference from the shift below the
// least one, and the next exponent up does not.
TEST(ExponentCut, IsWhereTheDifferenceFromTheShiftReachesTheLeast) {
  for (double least : {-665.25, -0.5, -1e-300}) {
    for (double shift : {0.0, -0.0, -1.0, -123.456, -700.0, -1e300}) {
      const double cut = LargestExponentBelowShift(shift, least);
      EXPECT_LT(cut + (0.0 - shift), least) << shift << " " << least;
      const double next = std::nextafter(cut, kInf);
      EXPECT_GE(next + (0.0 - shift), least) << shift << " " << least;
    }
    EXPECT_EQ(LargestExponentBelowShift(-kInf, least), -kInf);
  }
}

}  // namespace
}  // namespace kova
