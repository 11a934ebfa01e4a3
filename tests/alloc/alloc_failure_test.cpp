// Runs a realistic session of calls with memory running out at each
// allocation every call reaches in turn. The failing call must report
// KOVA_NO_MEMORY and leave the registry and every network exactly as the call
// before left them; once it gets the memory it needs, it must do what it does
// when memory never runs out.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bits.h"
#include "failing_allocator.h"
#include "kova.h"
#include "observed_state.h"

namespace {

constexpr int kKeys = 12;
char keys[kKeys][3] = {"k0", "k1", "k2", "k3", "k4", "k5",
                       "k6", "k7", "k8", "k9", "kA", "kB"};

// Snapshots go to a buffer of the test's own, so that saving allocates nothing
// in the test program while memory is made to run out.
char saved[1 << 16];

int KeyId(const char* key) {
  for (int i = 0; i < kKeys; ++i) {
    if (key == keys[i]) return i;
  }
  return -1;
}

struct Call {
  std::string what;
  bool reportsNoMemory;  // CreateNet, TrainNet and LoadNet may run out
  std::function<double()> run;
};

class Session {
 public:
  void Create(int key, int inputSize, double threshold) {
    Add("CreateNet " + Name(key), true, [=] {
      return CreateNet(keys[key], inputSize, 0.5, threshold, 0.05, 40);
    });
  }

  // Inputs on a grid of 11 sites 10 apart: new sites grow neurons, sites
  // seen before are absorbed (or grow twins when Threshold is 1).
  void Train(int key, int inputSize, int count) {
    for (int s = 0; s < count; ++s) {
      std::vector<double> x;
      for (int k = 0; k < inputSize; ++k)
        x.push_back((s * 7 + k * 3) % 11 * 10);
      Add("TrainNet " + Name(key) + " #" + std::to_string(s), true,
          [=] { return TrainNet(keys[key], x.data(), s, s); });
    }
  }

  // The same inputs as Train, in batches of `batch` rows.
  void TrainMany(int key, int inputSize, int count, int batch) {
    for (int first = 0; first < count; first += batch) {
      auto rows = std::make_shared<std::vector<double>>();
      auto times = std::make_shared<std::vector<int>>();
      for (int s = first; s < first + batch; ++s) {
        for (int k = 0; k < inputSize; ++k)
          rows->push_back((s * 7 + k * 3) % 11 * 10);
        times->push_back(s);
      }
      Add("TrainNetMany " + Name(key) + " #" + std::to_string(first), true,
          [=] {
            return TrainNetMany(keys[key], rows->data(), batch, nullptr,
                                times->data(), nullptr);
          });
    }
  }

  // Every entry point that reads or maintains a network, on key.
  void Maintain(int key, int inputSize) {
    const char* k = keys[key];
    const std::vector<double> x(static_cast<std::size_t>(inputSize), 15.0);
    Add("GetPredict", false, [=] { return GetPredict(k, x.data(), 0); });
    Add("GetPredictMany", false, [=] {
      double results[3];
      const double rows[3 * KOVA_MAX_INPUTS] = {};
      return GetPredictMany(k, rows, 3, results) + results[2];
    });
    Add("GetOut", false, [=] { return GetOut(k); });
    Add("GetDet", false, [=] { return GetDet(k); });
    Add("GetGaussian", false, [=] { return GetGaussian(k, 1, 2); });
    Add("Shrink", false, [=] { return Shrink(k); });
    Add("AEqual", false, [=] { return AEqual(k); });
    Add("CW", false, [=] { return CW(k); });
    Add("KillWeaks", false, [=] { return KillWeaks(k); });
    Add("KillOlds", false, [=] { return KillOlds(k, 45); });
    Add("DeleteNeuron", false, [=] { return DeleteNeuron(k, 1); });
    Add("WReset", false, [=] { return WReset(k); });
    Add("CW after WReset", false, [=] { return CW(k); });
    Add("GetSigma2", false, [=] { return GetSigma2(k, 0); });
    Add("GetMuElement", false, [=] { return GetMuElement(k, 0, 0); });
    Add("GetXElement", false, [=] { return GetXElement(k, 0); });
    Add("GetA", false, [=] { return GetA(k, 0); });
    Add("Getw", false, [=] { return Getw(k, 0); });
    Add("SizeOfNet", false, [=] { return SizeOfNet(k); });
    Add("GetInputVectorSize", false, [=] { return GetInputVectorSize(k); });
  }

  void Registry(int key) {
    Add("NetNumber", false, [=] { return NetNumber(keys[key]); });
    Add("NetName", false, [] { return KeyId(NetName(1)); });
    Add("GetNetsNumber", false, [] { return GetNetsNumber(); });
  }

  // Saves the network under `from` and restores it under `to`.
  void SaveAndLoad(int from, int to) {
    Add("SaveNet " + Name(from), false,
        [=] { return SaveNet(keys[from], saved, sizeof saved); });
    Add("LoadNet " + Name(to), true, [=] {
      return LoadNet(keys[to], saved, SaveNet(keys[from], saved, sizeof saved));
    });
  }

  void Destroy(int key) {
    Add("DestroyNet " + Name(key), false,
        [=] { return DestroyNet(keys[key]); });
  }

  const std::vector<Call>& Calls() const { return calls_; }

 private:
  static std::string Name(int key) { return keys[key]; }

  void Add(std::string what, bool reportsNoMemory,
           std::function<double()> run) {
    calls_.push_back({std::move(what), reportsNoMemory, std::move(run)});
  }

  std::vector<Call> calls_;
};

// Several networks, more than the registry's first capacities, one key twice;
// enough training to pass the neuron storage's first capacities; every entry
// point; networks destroyed, created and restored from snapshots.
Session RealisticSession() {
  Session s;
  for (int key = 0; key < 10; ++key) s.Create(key, 1 + key % 3, 0.8);
  s.Create(0, 3, 1.0);
  s.Train(0, 1, 40);
  s.Train(1, 2, 40);
  s.Train(3, 1, 20);
  s.Maintain(1, 2);
  s.Registry(1);
  s.SaveAndLoad(1, 2);  // a second network under key 2
  s.Destroy(0);
  s.Train(0, 3, 40);  // the duplicate, which always grows
  s.Maintain(0, 3);
  s.Destroy(2);
  s.Destroy(9);
  s.Create(10, 100, 0.8);
  s.Train(10, 100, 20);
  s.SaveAndLoad(10, 9);
  s.Create(11, 1, 0.8);
  s.TrainMany(11, 1, 60, 20);
  s.Maintain(11, 1);  // KillOlds shows the births of the batches' neurons
  s.TrainMany(10, 100, 20, 5);
  s.Registry(10);
  s.Train(1, 2, 30);
  return s;
}

struct Outcome {
  double result;
  observed::Registry after;
};

void DestroyEveryNetwork() {
  while (GetNetsNumber() > 0) DestroyNet(NetName(0));
}

std::vector<Outcome> RunAsItIs(const std::vector<Call>& calls) {
  std::vector<Outcome> outcomes;
  for (const Call& c : calls) {
    const double result = c.run();
    outcomes.push_back({result, observed::ReadRegistry()});
  }
  return outcomes;
}

// Runs each call with the first allocation failing, then the second, and so
// on until the call gets all the memory it needs. Every failure must report
// KOVA_NO_MEMORY and leave everything as the previous call left it. Returns
// how each call ended and counts the failures.
std::vector<Outcome> RunOutOfMemory(const std::vector<Call>& calls,
                                    long& failures) {
  std::vector<Outcome> outcomes;
  observed::Registry before = observed::ReadRegistry();
  for (const Call& c : calls) {
    for (long n = 1;; ++n) {
      failing_allocator::FailAt(n);
      const double result = c.run();
      failing_allocator::Disarm();
      observed::Registry after = observed::ReadRegistry();
      if (!failing_allocator::Failed()) {
        outcomes.push_back({result, after});
        before = std::move(after);
        break;
      }
      ++failures;
      EXPECT_TRUE(c.reportsNoMemory) << c.what << " ran out of memory";
      EXPECT_EQ(result, KOVA_NO_MEMORY) << c.what << " failing at " << n;
      EXPECT_EQ(observed::Difference(after, before), "")
          << c.what << " failing at allocation " << n;
      if (::testing::Test::HasFailure()) return outcomes;
    }
  }
  return outcomes;
}

// The session runs out of memory first, while the registry and every network
// are new and must grow (this is the first test in its program, so nothing has
// grown the registry before); it then runs again undisturbed, and every call
// must have ended the same both times.
TEST(AllocationFailure, FailingCallReportsNoMemoryAndChangesNothing) {
  const Session session = RealisticSession();
  const std::vector<Call>& calls = session.Calls();
  long failures = 0;
  const std::vector<Outcome> failing = RunOutOfMemory(calls, failures);
  ASSERT_EQ(failing.size(), calls.size());
  DestroyEveryNetwork();
  const std::vector<Outcome> plain = RunAsItIs(calls);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_TRUE(SameBits(failing[i].result, plain[i].result)) << calls[i].what;
    EXPECT_EQ(observed::Difference(failing[i].after, plain[i].after), "")
        << calls[i].what;
  }
  EXPECT_GT(failures, 0) << "no call allocated: the allocator is not in use";
  std::cout << calls.size() << " calls, " << failures
            << " of them cut short by an allocation failure\n";
  DestroyEveryNetwork();
}

// A batch that runs out of memory part way, after rows that added hits to
// the network's neurons and rows that grew new ones, is undone: the network
// reads back as before and no result is written. Once it gets the memory it
// does what the rows one call at a time do, births included.
TEST(AllocationFailure, BatchThatRunsOutIsUndone) {
  constexpr int kSites = 10, kRows = 60;
  for (int key : {0, 1}) {
    ASSERT_GT(CreateNet(keys[key], 2, 0.5, 0.8, 0.0, 30), 0.0);
    for (int s = 0; s < kSites; ++s) {
      const double x[2] = {s * 10.0, 0.0};
      ASSERT_EQ(TrainNet(keys[key], x, 0, s), KOVA_INITIAL_SIGMA2);
    }
  }
  std::vector<double> rows;
  std::vector<int> times;
  for (int s = 0; s < kRows; ++s) {
    const bool known = s % 2 == 0;
    rows.push_back(known ? s / 2 % kSites * 10.0 : s * 10.0);
    rows.push_back(known ? 0.0 : 50.0);
    times.push_back(kSites + s);
  }
  constexpr double kUntouched = 12345.5;
  std::vector<double> results(kRows, kUntouched);
  const observed::Net before = observed::ReadNet(keys[0]);
  long failures = 0;
  for (long n = 1;; ++n) {
    failing_allocator::FailAt(n);
    const int result = TrainNetMany(keys[0], rows.data(), kRows, nullptr,
                                    times.data(), results.data());
    failing_allocator::Disarm();
    if (!failing_allocator::Failed()) {
      EXPECT_EQ(result, kRows);
      break;
    }
    ++failures;
    ASSERT_EQ(result, KOVA_NO_MEMORY) << "failing at allocation " << n;
    ASSERT_EQ(observed::Difference(before, observed::ReadNet(keys[0])), "")
        << "failing at allocation " << n;
    for (double r : results) ASSERT_EQ(r, kUntouched) << "failing at " << n;
  }
  EXPECT_GT(failures, 3) << "the batch never ran out after growing";
  for (int s = 0; s < kRows; ++s) {
    EXPECT_EQ(TrainNet(keys[1], &rows[2 * s], 0, times[s]), results[s]);
  }
  for (int now : {0, kRows}) {
    KillOlds(keys[0], now);
    KillOlds(keys[1], now);
    observed::Net batch = observed::ReadNet(keys[0]);
    batch.key = keys[1];
    EXPECT_EQ(observed::Difference(batch, observed::ReadNet(keys[1])), "");
  }
  DestroyEveryNetwork();
}

}  // namespace
