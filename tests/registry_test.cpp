/*
 * Checks how networks are created, numbered, found by key and destroyed, and how calls answer a
 * wrong key or index. Indices run without gaps in creation order, and a key stands for the lowest
 * index registered under its address. Two long pseudo-random tests compare this with a direct scan
 * and with a plain list, using fixed seeds so that a failure can be repeated. The rest pin single
 * rules and the exact code for each refusal.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "bits.h"
#include "create_refusals.h"
#include "fixture.h"

namespace {

using RegistryTest = KovaTest;

TEST_F(RegistryTest, CreateCountsNetworksAndLooksThemUpByAddress) {
  EXPECT_EQ(GetNetsNumber(), 0);
  EXPECT_EQ(NetNumber(a_), -1);
  // The result is the number of networks after the call, so the new index is one less.
  EXPECT_EQ(CreateNet(a_, 3, 0.5, 0.5, 0.1, 10), 1.0);
  EXPECT_EQ(CreateNet(b_, 4, 0.5, 0.5, 0.1, 10), 2.0);
  EXPECT_EQ(GetNetsNumber(), 2);
  EXPECT_EQ(NetNumber(a_), 0);
  EXPECT_EQ(NetNumber(b_), 1);
  EXPECT_EQ(NetName(1), b_);
  EXPECT_EQ(SizeOfNet(b_), 0);
  EXPECT_EQ(GetInputVectorSize(b_), 4);

  // A separate array has its own address, so it finds nothing, whatever text it holds.
  char sameText[2] = "a";
  EXPECT_EQ(NetNumber(sameText), -1);
  EXPECT_EQ(SizeOfNet(sameText), KOVA_UNKNOWN_KEY);
}

TEST_F(RegistryTest, DestroyClosesTheGap) {
  Create(a_, 1, 0.5, 0.5);
  Create(b_, 1, 0.5, 0.5);
  Create(c_, 1, 0.5, 0.5);
  // The result is the number of networks left; b_ moves from index 1 to 0 and c_ from 2 to 1.
  EXPECT_EQ(DestroyNet(a_), 2);
  EXPECT_EQ(NetName(0), b_);
  EXPECT_EQ(NetName(1), c_);
  EXPECT_EQ(NetNumber(c_), 1);
  EXPECT_EQ(DestroyNet(a_), KOVA_DESTROY_UNKNOWN);
  EXPECT_EQ(DestroyNet(b_), 1);
  EXPECT_EQ(DestroyNet(c_), 0);
  EXPECT_EQ(GetNetsNumber(), 0);
  EXPECT_EQ(NetNumber(c_), -1);
  EXPECT_EQ(DestroyNet(c_), KOVA_DESTROY_UNKNOWN);
}

// The input sizes 1, 2 and 3 tell the networks apart. Destroying a_ removes index 0, b_ moves
// there, and the second a_ becomes reachable at index 1 with size 3.
TEST_F(RegistryTest, DuplicateKeyAddressesTheLowestIndex) {
  Create(a_, 1, 0.5, 0.5);
  Create(b_, 2, 0.5, 0.5);
  Create(a_, 3, 0.5, 0.5);
  EXPECT_EQ(NetNumber(a_), 0);
  EXPECT_EQ(GetInputVectorSize(a_), 1);
  EXPECT_EQ(DestroyNet(a_), 2);
  EXPECT_EQ(NetNumber(a_), 1);
  EXPECT_EQ(GetInputVectorSize(a_), 3);
}

// Keys are resolved through a map from address to lowest index; after every
// creation and destruction in a long random run it must agree with a scan of
// the registry from index 0.
TEST_F(RegistryTest, LookupFollowsTheLowestIndexThroughManyChanges) {
  // Only the addresses of these characters matter. The vector must not be resized, or the
  // registered keys would no longer point into it.
  std::vector<char> pool(40);
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  for (int step = 0; step < 3000; ++step) {
    const char* key = &pool[pick(rng)];
    // Nine draws in sixteen create, so the registry grows on average and keys are soon registered
    // several times over. Destroying a key that is not registered changes nothing.
    if (rng() % 16 < 9) {
      Create(key, 1 + step % 3, 0.5, 0.5);
    } else {
      DestroyNet(key);
    }
    for (const char& k : pool) {
      int first = -1;
      // Scanning downwards leaves the lowest matching index in first, or -1 when there is none.
      for (int i = GetNetsNumber() - 1; i >= 0; --i) {
        if (NetName(i) == &k) first = i;
      }
      ASSERT_EQ(NetNumber(&k), first) << "step " << step;
    }
  }
}

// Indices against a model of the registry as a plain list, through rounds
// that fill it and then empty most or all of it, from the front, the back or
// anywhere, with keys registered more than once.
TEST_F(RegistryTest, IndicesFollowAModelThroughGrowthAndShrinking) {
  std::vector<char> pool(60);
  std::vector<const char*> model;
  std::mt19937 rng(11);
  // Compares the count, the key at every index and the lookup of every pool key, including those
  // not registered at the moment.
  const auto expectSame = [&](int round) {
    ASSERT_EQ(GetNetsNumber(), static_cast<int>(model.size())) << round;
    for (std::size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(NetName(static_cast<int>(i)), model[i]) << round;
    }
    for (const char& k : pool) {
      const auto first = std::find(model.begin(), model.end(), &k);
      ASSERT_EQ(NetNumber(&k), first == model.end()
                                   ? -1
                                   : static_cast<int>(first - model.begin()))
          << round;
    }
  };
  for (int round = 0; round < 12; ++round) {
    // With 60 keys for 150 creations, duplicates are certain.
    for (int i = 0; i < 150; ++i) {
      const char* key = &pool[rng() % pool.size()];
      Create(key, 1, 0.5, 0.5);
      model.push_back(key);
    }
    // A fatal assertion inside the lambda returns only from the lambda; this wrapper makes the
    // test itself stop.
    ASSERT_NO_FATAL_FAILURE(expectSame(round));
    // Rounds 0, 3, 6 and 9 empty the registry and the others keep a fifth: round 1 goes from 150
    // to 30, and round 2 from 180 to 36.
    const std::size_t keep = round % 3 == 0 ? 0 : model.size() / 5;
    while (model.size() > keep) {
      // Picks the front in rounds 1, 5 and 9, the back in rounds 2, 6 and 10, and a random place
      // in the rest.
      const std::size_t at = round % 4 == 1   ? 0
                             : round % 4 == 2 ? model.size() - 1
                                              : rng() % model.size();
      const char* key = model[at];
      // Erases the first entry with this key, not the one at the chosen position, because
      // DestroyNet removes the lowest index of a duplicated key.
      model.erase(std::find(model.begin(), model.end(), key));
      ASSERT_EQ(DestroyNet(key), static_cast<int>(model.size()));
      if (model.size() % 37 == 0) {
        ASSERT_NO_FATAL_FAILURE(expectSame(round));
      }
    }
    ASSERT_NO_FATAL_FAILURE(expectSame(round));
  }
}

TEST_F(RegistryTest, NullKeyIsAKeyLikeAnyOther) {
  EXPECT_EQ(NetNumber(nullptr), -1);
  Create(nullptr, 2, 0.5, 0.5);
  EXPECT_EQ(NetNumber(nullptr), 0);
  // Null is the registered key here, yet it is also what NetName gives for a bad index, so the
  // result alone cannot tell the two apart.
  EXPECT_EQ(NetName(0), nullptr);
  EXPECT_EQ(SizeOfNet(nullptr), 0);
  EXPECT_EQ(DestroyNet(nullptr), 0);
}

TEST_F(RegistryTest, NetNameOutsideTheRegistryIsNull) {
  EXPECT_EQ(NetName(0), nullptr);
  Create(a_, 1, 0.5, 0.5);
  // Index 1 equals the size, the first one past the end.
  for (int index : {-1, 1, 1000, std::numeric_limits<int>::min()}) {
    EXPECT_EQ(NetName(index), nullptr) << index;
  }
}

TEST_F(RegistryTest, StagedInputStartsAtZero) {
  Create(a_, 3, 0.5, 0.5);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(GetXElement(a_, k), 0.0);
}

TEST_F(RegistryTest, CreateRefusesParametersThatBreakTheModel) {
  // With b_ already present, a refused creation must leave the count at 1 and a_ unknown.
  Create(b_, 1, 0.5, 0.5);
  for (const CreateRefusal& r : kCreateRefusals) {
    EXPECT_EQ(
        CreateNet(a_, r.inputSize, r.overlap, r.threshold, r.weakLimit, 10),
        r.expected)
        << r.what;
    EXPECT_EQ(GetNetsNumber(), 1) << r.what;
    EXPECT_EQ(NetNumber(a_), -1) << r.what;
  }
}

// Infinite thresholds and weight limits, a tiny positive overlap and a maximum age of zero or less
// are all valid.
TEST_F(RegistryTest, CreateAcceptsTheBoundsAndInfiniteLimits) {
  EXPECT_EQ(CreateNet(a_, 1, 0.5, kInf, -kInf, -5), 1.0);
  EXPECT_EQ(CreateNet(b_, KOVA_MAX_INPUTS, 1e-300, -kInf, kInf, 0), 2.0);
  EXPECT_EQ(GetInputVectorSize(b_), KOVA_MAX_INPUTS);
}

// Every entry point whose key is not registered answers with its code and
// touches nothing, on an empty registry and beside a real network.
TEST_F(RegistryTest, UnknownKeyGivesItsCodeEverywhere) {
  const double x[2] = {1.0, 2.0};
  const char* k = c_;
  struct Call {
    const char* name;
    // The int results convert to double without loss, so one table can hold both kinds of call.
    std::function<double()> call;
    double expected;  // NaN: the result must be NaN
  };
  // The null vectors and the bad indices for GetGaussian show that the key is checked before the
  // other arguments. DeleteNeuron has no row: on an empty registry it answers KOVA_EMPTY_REGISTRY
  // instead.
  const Call calls[] = {
      {"SizeOfNet", [&] { return SizeOfNet(k); }, KOVA_UNKNOWN_KEY},
      {"GetInputVectorSize", [&] { return GetInputVectorSize(k); },
       KOVA_UNKNOWN_KEY},
      {"GetSigma2", [&] { return GetSigma2(k, 0); }, KOVA_UNKNOWN_KEY},
      {"GetMuElement", [&] { return GetMuElement(k, 0, 0); }, kNaN},
      {"GetXElement", [&] { return GetXElement(k, 0); }, kNaN},
      {"GetA", [&] { return GetA(k, 0); }, KOVA_UNKNOWN_KEY},
      {"Getw", [&] { return Getw(k, 0); }, KOVA_UNKNOWN_KEY},
      {"TrainNet", [&] { return TrainNet(k, x, 0, 1); }, KOVA_UNKNOWN_KEY},
      {"TrainNet null x", [&] { return TrainNet(k, nullptr, 0, 1); },
       KOVA_UNKNOWN_KEY},
      {"Shrink", [&] { return Shrink(k); }, KOVA_UNKNOWN_KEY},
      {"GetGaussian", [&] { return GetGaussian(k, -1, 5); }, KOVA_UNKNOWN_KEY},
      {"GetPredict", [&] { return GetPredict(k, x, 0); }, KOVA_UNKNOWN_KEY},
      {"GetPredict null x", [&] { return GetPredict(k, nullptr, 0); },
       KOVA_UNKNOWN_KEY},
      {"GetOut", [&] { return GetOut(k); }, KOVA_UNKNOWN_KEY},
      {"GetDet", [&] { return GetDet(k); }, KOVA_UNKNOWN_KEY},
      {"CW", [&] { return CW(k); }, KOVA_UNKNOWN_KEY},
      {"WReset", [&] { return WReset(k); }, KOVA_UNKNOWN_KEY},
      {"AEqual", [&] { return AEqual(k); }, KOVA_UNKNOWN_KEY},
      {"KillWeaks", [&] { return KillWeaks(k); }, KOVA_UNKNOWN_KEY},
      {"KillOlds", [&] { return KillOlds(k, 5); }, KOVA_UNKNOWN_KEY},
      {"DestroyNet", [&] { return DestroyNet(k); }, KOVA_DESTROY_UNKNOWN},
      {"NetNumber", [&] { return NetNumber(k); }, KOVA_NOT_FOUND},
  };
  for (bool withNeighbour : {false, true}) {
    if (withNeighbour) {
      Create(a_, 2, 0.5, 0.5);
      Train(a_, {1.0, 2.0});
    }
    for (const Call& c : calls) {
      const double got = c.call();
      // NaN is unequal to itself, so an equality check could not pass.
      if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(got)) << c.name;
      } else {
        EXPECT_EQ(got, c.expected) << c.name;
      }
    }
  }
  // The neighbour still has its one neuron with a count of 1, so none of the calls with the
  // unknown key reached it.
  EXPECT_EQ(GetNetsNumber(), 1);
  EXPECT_EQ(SizeOfNet(a_), 1);
  EXPECT_EQ(GetA(a_, 0), 1);
}

TEST_F(RegistryTest, NeuronAndCoordinateIndicesAreChecked) {
  Create(a_, 2, 0.5, 0.5);
  Train(a_, {1.0, 2.0});
  // The network holds one neuron, so index 1 is the first invalid one.
  for (int i : {-1, 1, 7}) {
    EXPECT_EQ(GetSigma2(a_, i), KOVA_BAD_INDEX) << i;
    EXPECT_EQ(Getw(a_, i), KOVA_BAD_INDEX) << i;
    EXPECT_EQ(GetA(a_, i), KOVA_BAD_INDEX) << i;
    EXPECT_TRUE(std::isnan(GetMuElement(a_, i, 0))) << i;
  }
  // Coordinate 2 is below the library's maximum but past this network's two inputs, so the check
  // must use the network's own size.
  for (int k : {-1, 2, KOVA_MAX_INPUTS}) {
    EXPECT_TRUE(std::isnan(GetMuElement(a_, 0, k))) << k;
    EXPECT_TRUE(std::isnan(GetXElement(a_, k))) << k;
  }
  EXPECT_EQ(GetMuElement(a_, 0, 1), 2.0);
  // Training left its vector staged, so the input can be read back.
  EXPECT_EQ(GetXElement(a_, 1), 2.0);
}

}  // namespace
