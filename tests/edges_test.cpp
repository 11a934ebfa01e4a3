// The library at the edges of its ranges: the smallest and largest input
// size, time stamps at the ends of the 32-bit clock, and many networks alive
// at once.
#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <unordered_map>
#include <vector>

#include "fixture.h"

namespace {

using LimitsTest = KovaTest;

// Every coordinate is read and stored at either bound; the input vectors are
// exactly InputSize long, so a read past them shows under AddressSanitizer.
TEST_F(LimitsTest, SmallestAndLargestInputSize) {
  for (int n : {1, KOVA_MAX_INPUTS}) {
    std::vector<double> p(static_cast<std::size_t>(n)), q(p.size());
    double d2 = 0.0;
    for (int k = 0; k < n; ++k) {
      p[k] = k * 0.25;
      q[k] = p[k] + 5.0;
      d2 += 25.0;
    }
    Create(a_, n, 0.5, 0.9);
    EXPECT_EQ(TrainNet(a_, p.data(), 0, 1), 50.0) << n;
    const double width = std::fmin(50.0, (-0.5 * d2) / std::log(0.5));
    EXPECT_EQ(TrainNet(a_, q.data(), 0, 2), std::trunc(width)) << n;
    EXPECT_EQ(TrainNet(a_, p.data(), 0, 3), 1.0) << n;
    EXPECT_EQ(GetSigma2(a_, 1), width) << n;
    EXPECT_EQ(GetA(a_, 0), 2) << n;
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(GetMuElement(a_, 0, k), p[k]) << n << " " << k;
      ASSERT_EQ(GetMuElement(a_, 1, k), q[k]) << n << " " << k;
      ASSERT_EQ(GetXElement(a_, k), p[k]) << n << " " << k;
    }
    EXPECT_TRUE(std::isnan(GetMuElement(a_, 0, n))) << n;
    EXPECT_TRUE(std::isnan(GetXElement(a_, n))) << n;
    EXPECT_EQ(GetPredict(a_, q.data(), 0),
              2.0 / 3.0 * std::exp(-0.5 * d2 / 50.0) + 1.0 / 3.0)
        << n;
    EXPECT_EQ(DeleteNeuron(a_, 0), 1);  // the whole centre moves down
    for (int k = 0; k < n; ++k) ASSERT_EQ(GetMuElement(a_, 0, k), q[k]) << n;
    DestroyNet(a_);
  }
}

constexpr int kBorn[] = {INT_MIN, -1, 0, 1, INT_MAX - 1, INT_MAX};

// Where the neuron born at `born` is centred: far enough from the others to
// grow a neuron of its own.
double Place(int born) {
  return 100.0 * (std::find(std::begin(kBorn), std::end(kBorn), born) -
                  std::begin(kBorn));
}

struct ClockCase {
  int maxAge;
  int now;
  std::vector<int> survivors;  // time stamps of the neurons KillOlds keeps
};

// Born + MaxAge reaches from -2^32 to 2^32 - 2 here; neither wraps.
TEST_F(LimitsTest, TimeStampsAtTheEndsOfTheClock) {
  const ClockCase cases[] = {
      {INT_MAX, INT_MAX, {0, 1, INT_MAX - 1, INT_MAX}},
      {INT_MAX, 1, {-1, 0, 1, INT_MAX - 1, INT_MAX}},
      {INT_MIN, 1, {}},
      {INT_MIN, INT_MIN, {INT_MIN, -1, 0, 1, INT_MAX - 1, INT_MAX}},
      {0, INT_MAX, {INT_MAX}},
      {-1, INT_MAX, {}},
  };
  for (const ClockCase& c : cases) {
    Create(a_, 1, 0.5, 0.5, 0.0, c.maxAge);
    for (int born : kBorn) {
      const double x = Place(born);
      TrainNet(a_, &x, 0, born);
    }
    ASSERT_EQ(SizeOfNet(a_), 6);
    EXPECT_EQ(KillOlds(a_, c.now), KOVA_OK);
    ASSERT_EQ(SizeOfNet(a_), static_cast<int>(c.survivors.size()))
        << c.maxAge << " " << c.now;
    for (std::size_t i = 0; i < c.survivors.size(); ++i) {
      EXPECT_EQ(GetMuElement(a_, static_cast<int>(i), 0), Place(c.survivors[i]))
          << c.maxAge << " " << c.now;
    }
    DestroyNet(a_);
  }
}

// Ten thousand networks, a thousand keys registered twice, destroyed in a
// shuffled order. Each network is told apart by its InputSize and neuron
// count, so a lookup that finds the wrong network shows. A network registered
// under a key already taken cannot be trained and keeps no neurons.
class ManyNetworks : public LimitsTest {
 protected:
  static constexpr int kNets = 10000;
  static constexpr int kKeys = 9000;

  struct Entry {
    const char* key;
    int inputSize;
    int neurons;
  };

  void CreateAll() {
    for (int c = 0; c < kNets; ++c) {
      const Entry e{&keyText_[c % kKeys], 1 + c % 97, c < kKeys ? c % 3 : 0};
      ASSERT_EQ(CreateNet(e.key, e.inputSize, 0.5, 0.5, 0.0, 0), c + 1.0);
      std::vector<double> x(static_cast<std::size_t>(e.inputSize));
      for (int t = 0; t < e.neurons; ++t) {
        x[0] = 100.0 * t;
        TrainNet(e.key, x.data(), 0, t);
      }
      registry_.push_back(e);
    }
  }

  int ExpectedIndex(const char* key) const {
    for (std::size_t i = 0; i < registry_.size(); ++i) {
      if (registry_[i].key == key) return static_cast<int>(i);
    }
    return KOVA_NOT_FOUND;
  }

  // The key must address the network at index, or none when index is -1.
  void CheckLookup(const char* key, int index) const {
    ASSERT_EQ(NetNumber(key), index);
    if (index < 0) {
      ASSERT_EQ(SizeOfNet(key), KOVA_UNKNOWN_KEY);
      return;
    }
    ASSERT_EQ(GetInputVectorSize(key), registry_[index].inputSize);
    ASSERT_EQ(SizeOfNet(key), registry_[index].neurons);
  }

  void CheckLookup(const char* key) const {
    CheckLookup(key, ExpectedIndex(key));
  }

  void CheckEveryLookup() const {
    std::unordered_map<const char*, int> first;
    for (std::size_t i = 0; i < registry_.size(); ++i) {
      first.emplace(registry_[i].key, static_cast<int>(i));
    }
    for (auto [key, index] : first) CheckLookup(key, index);
  }

  void CheckOrder() const {
    ASSERT_EQ(GetNetsNumber(), static_cast<int>(registry_.size()));
    for (std::size_t i = 0; i < registry_.size(); ++i) {
      if (NetName(static_cast<int>(i)) != registry_[i].key) FAIL() << i;
    }
    ASSERT_EQ(NetName(static_cast<int>(registry_.size())), nullptr);
  }

  std::vector<char> keyText_ = std::vector<char>(kKeys);
  std::vector<Entry> registry_;
};

TEST_F(ManyNetworks, DestroyedInAnyOrderLookupsStayRight) {
  CreateAll();
  std::vector<const char*> doomed;
  for (const Entry& e : registry_) doomed.push_back(e.key);
  std::shuffle(doomed.begin(), doomed.end(), std::mt19937(20240611));
  std::mt19937 pick(7);
  for (std::size_t step = 0; step < doomed.size(); ++step) {
    const char* key = doomed[step];
    const int index = ExpectedIndex(key);
    registry_.erase(registry_.begin() + index);
    ASSERT_EQ(DestroyNet(key), static_cast<int>(registry_.size()));
    CheckOrder();
    CheckLookup(key);  // gone, or the duplicate it uncovered
    if (registry_.empty()) break;
    // The networks that moved down next to the gap, and a few anywhere.
    for (int offset : {-1, 0, 1}) {
      const int i =
          std::clamp(index + offset, 0, static_cast<int>(registry_.size()) - 1);
      CheckLookup(registry_[i].key);
    }
    for (int n = 0; n < 3; ++n) {
      CheckLookup(registry_[pick() % registry_.size()].key);
    }
    if (step % 1000 == 0) CheckEveryLookup();
  }
  EXPECT_EQ(GetNetsNumber(), 0);
}

}  // namespace
