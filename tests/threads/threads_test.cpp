// Many host threads calling the library at once. Each scenario starts its
// threads together and checks what only a library that serialises the calls
// on one network, lets calls on different networks run, and keeps its
// registry consistent can give:
//  - own networks: workers run long random programs on networks of their own
//    while other threads create and destroy unrelated networks and read the
//    registry; each program, replayed alone afterwards, must give the same
//    results bit for bit;
//  - one shared network: trainers and predictors on one network; the hit
//    counts must add up to the training calls (a lost update gives less);
//  - destroy races: calls on a key while another thread destroys and creates
//    its network; every result must be a valid one or the unknown-key code.
// Built for Linux (also under the sanitizers) and for Windows, run under
// Wine. Prints each failure and "N passed, M failed"; exits 1 on failure.
// Usage: kova_threads_test [own | shared | destroy | duplicate | empty]
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bits.h"
#include "kova.h"
#include "together.h"

namespace {

std::atomic<int> passed{0};
std::atomic<int> failed{0};

// Safe on any thread: each failure is one printf.
bool Check(bool ok, const std::string& what, double got = 0.0) {
  if (ok) {
    passed.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (failed.fetch_add(1) < 50) {
    std::printf("FAIL: %s (got %.17g)\n", what.c_str(), got);
  }
  return false;
}

bool IsWhole(double r) { return r >= 0.0 && r == std::trunc(r); }

// ---- Own networks, replayed alone ------------------------------------------

constexpr int kWorkers = 8;
constexpr int kSteps = 8000;
constexpr int kChurnKeys = 16;
constexpr int kMaxNeurons = 40;

// A worker's program: seeded random calls on the networks under its two keys.
// Results that depend on other threads' networks (registry counts and
// indices) are kept as their sign only; everything else is kept to the bit,
// and the networks' whole state is read at the end.
class Program {
 public:
  Program(char* keys, uint64_t seed) : keys_(keys), rng_(seed) {}

  std::vector<uint64_t> Run() {
    for (int n = 0; n < 2; ++n) Create(n);
    for (int step = 0; step < kSteps; ++step) Step();
    for (int n = 0; n < 2; ++n) ReadState(n);
    return results_;
  }

 private:
  int Pick(int n) {
    return static_cast<int>(rng_() % static_cast<uint64_t>(n));
  }

  void Keep(double r) { results_.push_back(Bits(r)); }

  void Create(int n) {
    static const int kSizes[] = {1, 2, 3, 5, 8};
    static const double kThresholds[] = {0.3, 0.6, 0.9, 1.0};
    inputSize_[n] = kSizes[Pick(5)];
    const double overlap = 0.2 + 0.1 * Pick(7);
    Keep(CreateNet(&keys_[n], inputSize_[n], overlap, kThresholds[Pick(4)],
                   0.02, 20 + Pick(200)) > 0.0);
  }

  // Coordinates on a coarse grid, so that inputs are absorbed as well as
  // grown, with now and then one off the grid.
  std::vector<double> Input(int n) {
    std::vector<double> x(static_cast<std::size_t>(inputSize_[n]));
    for (double& v : x) {
      v = Pick(8) == 0 ? std::ldexp(static_cast<double>(rng_() >> 11), -50)
                       : 1.5 * Pick(7) - 4.0;
    }
    return x;
  }

  void Step() {
    const int n = Pick(2);
    const char* key = &keys_[n];
    const int i = Pick(kMaxNeurons + 2) - 1;
    switch (Pick(20)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
        Keep(TrainNet(key, Input(n).data(), Pick(5), ++clock_));
        if (SizeOfNet(key) > kMaxNeurons) Keep(KillOlds(key, clock_));
        break;
      case 8:
      case 9:
      case 10:
        Keep(GetPredict(key, Input(n).data(), 0));
        break;
      case 11:
        Keep(GetSigma2(key, i));
        Keep(GetMuElement(key, i, Pick(inputSize_[n] + 1)));
        Keep(GetA(key, i));
        Keep(Getw(key, i));
        Keep(GetXElement(key, Pick(inputSize_[n] + 1)));
        break;
      case 12:
        Keep(GetOut(key));
        Keep(GetDet(key));
        Keep(SizeOfNet(key));
        Keep(GetInputVectorSize(key));
        break;
      case 13: {
        static int(KOVA_CALL* const kMaintain[])(const char*) = {
            CW, WReset, AEqual, KillWeaks};
        Keep(kMaintain[Pick(4)](key));
        break;
      }
      case 14:
        Keep(Pick(4) == 0 ? Shrink(key) : KillOlds(key, clock_ - Pick(50)));
        break;
      case 15:
        Keep(GetGaussian(key, i, Pick(kMaxNeurons)));
        break;
      case 16:
        Keep(DeleteNeuron(key, i));
        break;
      case 17:
        Keep(NetNumber(key) >= 0);
        break;
      default:
        if (Pick(8) == 0) {
          Keep(DestroyNet(key) >= 0);
          Create(n);
        } else if (Pick(8) == 0) {
          Restore(key);
        } else {
          Keep(TrainNet(key, Input(n).data(), 0, ++clock_));
        }
    }
  }

  // Puts a network restored from the snapshot in place of the one saved.
  void Restore(const char* key) {
    std::vector<char> bytes(static_cast<std::size_t>(SaveNet(key, nullptr, 0)));
    Keep(SaveNet(key, bytes.data(), static_cast<int>(bytes.size())));
    Keep(DestroyNet(key) >= 0);
    Keep(LoadNet(key, bytes.data(), static_cast<int>(bytes.size())) > 0);
  }

  void ReadState(int n) {
    const char* key = &keys_[n];
    Keep(SizeOfNet(key));
    for (int k = 0; k < inputSize_[n]; ++k) Keep(GetXElement(key, k));
    for (int i = 0; i < SizeOfNet(key); ++i) {
      for (int k = 0; k < inputSize_[n]; ++k) Keep(GetMuElement(key, i, k));
      Keep(GetSigma2(key, i));
      Keep(GetA(key, i));
      Keep(Getw(key, i));
    }
  }

  char* keys_;
  std::mt19937_64 rng_;
  int inputSize_[2] = {1, 1};
  int clock_ = 0;
  std::vector<uint64_t> results_;
};

void DestroyAll() {
  while (GetNetsNumber() > 0) DestroyNet(NetName(0));
}

// Creates and destroys networks under its own keys, keeping track of which
// are registered, so that every result can be checked.
void Churn(char* keys, const std::atomic<int>& workersLeft) {
  bool registered[kChurnKeys] = {};
  std::mt19937 rng(77);
  const double x[2] = {1.0, 2.0};
  while (workersLeft.load() > 0) {
    const unsigned k = rng() % kChurnKeys;
    if (registered[k]) {
      Check(DestroyNet(&keys[k]) >= 0, "churn: DestroyNet of its network");
    } else {
      Check(CreateNet(&keys[k], 2, 0.5, 0.5, 0.0, 10) > 0.0,
            "churn: CreateNet");
      Check(TrainNet(&keys[k], x, 0, 1) == 50.0, "churn: first TrainNet");
    }
    registered[k] = !registered[k];
  }
  for (int k = 0; k < kChurnKeys; ++k) {
    if (registered[k]) DestroyNet(&keys[k]);
  }
}

// Reads the registry as a whole: counts in range, names that are keys.
void ReadRegistry(const char* keys, int keyCount,
                  const std::atomic<int>& workersLeft) {
  std::mt19937 rng(78);
  const char never[1] = {0};
  while (workersLeft.load() > 0) {
    const int count = GetNetsNumber();
    Check(count >= 0 && count <= keyCount, "GetNetsNumber in range", count);
    const int index = static_cast<int>(rng() % (keyCount + 2)) - 1;
    const char* name = NetName(index);
    Check(name == nullptr || (name >= keys && name < keys + keyCount),
          "NetName gives a registered key or null", index);
    const int number = NetNumber(&keys[rng() % keyCount]);
    Check(number >= -1 && number < keyCount, "NetNumber in range", number);
    Check(NetNumber(never) == -1, "NetNumber of a key never registered");
  }
}

void OwnNetworksMatchTheirReplayAlone() {
  // Workers' keys first, two each, then the churn's.
  constexpr int kKeyCount = 2 * kWorkers + kChurnKeys;
  static char keys[kKeyCount];
  std::vector<std::vector<uint64_t>> together(kWorkers);
  std::atomic<int> workersLeft{kWorkers};
  std::vector<std::function<void()>> tasks;
  for (int w = 0; w < kWorkers; ++w) {
    tasks.push_back([&, w] {
      together[w] = Program(&keys[2 * w], 1000 + w).Run();
      workersLeft.fetch_sub(1);
    });
  }
  tasks.push_back([&] { Churn(&keys[2 * kWorkers], workersLeft); });
  for (int r = 0; r < 2; ++r) {
    tasks.push_back([&] { ReadRegistry(keys, kKeyCount, workersLeft); });
  }
  RunTogether(tasks);
  DestroyAll();

  // Each replay runs on a thread of its own too: a thread's floating-point
  // settings are those every new thread starts with, which on Windows are
  // not the main thread's.
  for (int w = 0; w < kWorkers; ++w) {
    std::vector<uint64_t> alone;
    RunTogether({[&] { alone = Program(&keys[2 * w], 1000 + w).Run(); }});
    DestroyAll();
    std::size_t first = 0;
    while (first < alone.size() && first < together[w].size() &&
           alone[first] == together[w][first]) {
      ++first;
    }
    Check(alone.size() > kSteps && first == alone.size() &&
              first == together[w].size(),
          "worker " + std::to_string(w) +
              ": results as when replayed alone, first difference at result",
          static_cast<double>(first));
  }
}

// ---- One shared network ----------------------------------------------------

constexpr int kTrainers = 4;
constexpr int kTrainsEach = 10000;
constexpr int kPredictors = 3;

void SharedNetworkLosesNoHit() {
  static char key[] = "shared";
  Check(CreateNet(key, 2, 0.5, 0.5, 0.0, 100) == 1.0, "CreateNet");
  std::atomic<int> trainersLeft{kTrainers};
  std::vector<std::function<void()>> tasks;
  for (int t = 0; t < kTrainers; ++t) {
    tasks.push_back([&, t] {
      std::mt19937_64 rng(500 + t);
      std::uniform_real_distribution<double> u(0.0, 10.0);
      bool allWhole = true;
      for (int c = 0; c < kTrainsEach; ++c) {
        const double x[2] = {u(rng), u(rng)};
        allWhole = allWhole && IsWhole(TrainNet(key, x, 0, c));
      }
      Check(allWhole, "every TrainNet on the shared network succeeds");
      trainersLeft.fetch_sub(1);
    });
  }
  for (int p = 0; p < kPredictors; ++p) {
    tasks.push_back([&, p] {
      const double x[2] = {2.0 + p, 5.0};
      int size = 0, hits = 0;
      bool valid = true;
      while (trainersLeft.load() > 0) {
        const double out = GetPredict(key, x, 0);
        valid = valid && (out == -1.0 || (out >= 0.0 && out <= 1.0 + 1e-12));
        // Without maintenance the network only grows and hits only rise.
        const int nowSize = SizeOfNet(key);
        const int nowHits = nowSize > 0 ? GetA(key, 0) : 0;
        valid = valid && nowSize >= size && nowHits >= hits;
        size = nowSize;
        hits = nowHits;
      }
      Check(valid, "predictions in [0, 1]; size and hits never fall");
    });
  }
  RunTogether(tasks);
  long sum = 0;
  for (int i = 0; i < SizeOfNet(key); ++i) sum += GetA(key, i);
  Check(sum == kTrainers * kTrainsEach,
        "hit counts add up to the TrainNet calls (a new neuron has 1)",
        static_cast<double>(sum));
  DestroyAll();
}

// ---- Destroy races ---------------------------------------------------------

constexpr int kRounds = 6000;
constexpr int kRacers = 3;

// An entry point called on the raced key, and what it may answer: a valid
// result, or `unknown` once the key is not registered.
struct Race {
  const char* what;
  double (*call)(const char* key);
  bool (*valid)(double r);
  double unknown;
};

const double kPoint[3] = {3.0, 4.0, 5.0};

bool InUnit(double r) { return r >= 0.0 && r <= 1.0 + 1e-12; }
bool InCube(double r) { return r >= 0.0 && r <= 10.0; }

const Race kRaces[] = {
    {"TrainNet", [](const char* k) { return TrainNet(k, kPoint, 0, 7); },
     IsWhole, KOVA_UNKNOWN_KEY},
    {"GetPredict", [](const char* k) { return GetPredict(k, kPoint, 0); },
     [](double r) { return r == KOVA_NO_NEURONS || InUnit(r); },
     KOVA_UNKNOWN_KEY},
    {"GetOut", [](const char* k) { return GetOut(k); },
     [](double r) { return r == KOVA_NO_NEURONS || InUnit(r); },
     KOVA_UNKNOWN_KEY},
    {"GetDet", [](const char* k) { return GetDet(k); },
     [](double r) { return r == KOVA_NO_NEURONS || r >= 0.0; },
     KOVA_UNKNOWN_KEY},
    {"CW", [](const char* k) -> double { return CW(k); },
     [](double r) {
       return r == KOVA_OK || r == KOVA_NO_NEURONS || r == KOVA_BAD_ARGUMENT;
     },
     KOVA_UNKNOWN_KEY},
    {"WReset", [](const char* k) -> double { return WReset(k); },
     [](double r) { return r == KOVA_OK || r == KOVA_NO_NEURONS; },
     KOVA_UNKNOWN_KEY},
    {"AEqual", [](const char* k) -> double { return AEqual(k); },
     [](double r) { return r == KOVA_OK || r == KOVA_NO_NEURONS; },
     KOVA_UNKNOWN_KEY},
    {"Shrink", [](const char* k) -> double { return Shrink(k); },
     [](double r) { return r == KOVA_OK; }, KOVA_UNKNOWN_KEY},
    {"KillWeaks", [](const char* k) -> double { return KillWeaks(k); },
     [](double r) { return r == KOVA_OK; }, KOVA_UNKNOWN_KEY},
    {"KillOlds", [](const char* k) -> double { return KillOlds(k, 200); },
     [](double r) { return r == KOVA_OK; }, KOVA_UNKNOWN_KEY},
    {"DeleteNeuron", [](const char* k) -> double { return DeleteNeuron(k, 2); },
     [](double r) {
       return r >= 0.0 || r == KOVA_BAD_INDEX || r == KOVA_DELETE_NO_NEURONS;
     },
     KOVA_UNKNOWN_KEY},
    {"SizeOfNet", [](const char* k) -> double { return SizeOfNet(k); }, IsWhole,
     KOVA_UNKNOWN_KEY},
    {"GetInputVectorSize",
     [](const char* k) -> double { return GetInputVectorSize(k); },
     [](double r) { return r == 2.0; }, KOVA_UNKNOWN_KEY},
    {"GetSigma2", [](const char* k) { return GetSigma2(k, 0); },
     [](double r) { return r == KOVA_BAD_INDEX || (r >= 0.0 && r <= 50.0); },
     KOVA_UNKNOWN_KEY},
    {"GetA", [](const char* k) -> double { return GetA(k, 0); },
     [](double r) { return r == KOVA_BAD_INDEX || r >= 0.0; },
     KOVA_UNKNOWN_KEY},
    {"Getw", [](const char* k) { return Getw(k, 0); },
     [](double r) { return r == KOVA_BAD_INDEX || InUnit(r); },
     KOVA_UNKNOWN_KEY},
    {"GetGaussian", [](const char* k) { return GetGaussian(k, 0, 1); },
     [](double r) { return r == KOVA_BAD_INDEX || InUnit(r); },
     KOVA_UNKNOWN_KEY},
    {"GetMuElement", [](const char* k) { return GetMuElement(k, 0, 1); },
     [](double r) { return std::isnan(r) || InCube(r); }, NAN},
    {"GetXElement", [](const char* k) { return GetXElement(k, 1); }, InCube,
     NAN},
    // The anchor network stays at index 0.
    {"NetNumber", [](const char* k) -> double { return NetNumber(k); },
     [](double r) { return r == 1.0; }, KOVA_NOT_FOUND},
};

bool Answers(const Race& race, double r) {
  return race.valid(r) || Bits(r) == Bits(race.unknown) ||
         (std::isnan(race.unknown) && std::isnan(r));
}

// Runs racers on key, each calling `call` until the destroyer is done; a
// racer checks every answer with `answers` and reports the first bad one.
void RaceWithDestroyer(const std::function<void()>& destroyer,
                       const std::function<std::string(int)>& racer) {
  std::atomic<bool> done{false};
  std::vector<std::function<void()>> tasks{[&] {
    destroyer();
    done.store(true);
  }};
  for (int r = 0; r < kRacers; ++r) {
    tasks.push_back([&, r] {
      std::string bad;
      for (int c = r; bad.empty() && !done.load(); ++c) bad = racer(c);
      Check(bad.empty(), bad);
    });
  }
  RunTogether(tasks);
}

void CallsRacingWithDestroyGiveAResultOrUnknownKey() {
  static char anchor[] = "anchor";
  static char key[] = "raced";
  CreateNet(anchor, 1, 0.5, 0.5, 0.0, 10);
  const double train[3][2] = {{1.0, 1.0}, {1.0, 9.0}, {6.0, 2.0}};
  RaceWithDestroyer(
      [&] {
        for (int round = 0; round < kRounds; ++round) {
          CreateNet(key, 2, 0.5, 0.5, 0.01, 100);
          for (const auto& x : train) TrainNet(key, x, 0, round);
          DestroyNet(key);
        }
      },
      [&](int c) {
        const Race& race = kRaces[c % (sizeof kRaces / sizeof kRaces[0])];
        const double r = race.call(key);
        return Answers(race, r) ? std::string()
                                : std::string(race.what) + " racing with " +
                                      "DestroyNet: " + std::to_string(r);
      });
  DestroyAll();
}

// The key stays registered throughout, at a changing index: a call must
// reach one of its networks, never report it unknown.
void CallsRacingWithDestroyOfADuplicateFindTheOther() {
  static char key[] = "twice";
  CreateNet(key, 1, 0.5, 0.5, 0.0, 10);
  RaceWithDestroyer(
      [&] {
        for (int round = 0; round < kRounds; ++round) {
          CreateNet(key, 1 + round % 3, 0.5, 0.5, 0.0, 10);
          DestroyNet(key);
        }
      },
      [&](int c) {
        const double r =
            c % 2 == 0 ? GetInputVectorSize(key) : TrainNet(key, kPoint, 0, c);
        const bool ok = c % 2 == 0 ? r >= 1.0 && r <= 3.0 : IsWhole(r);
        return ok ? std::string()
                  : std::string(c % 2 == 0 ? "GetInputVectorSize"
                                           : "TrainNet") +
                        " with the key still registered: " + std::to_string(r);
      });
  DestroyAll();
}

// With the registry holding either nothing or only key's empty network,
// DeleteNeuron's check for an empty registry and its lookup must see the
// same registry: never "key unknown".
void DeleteNeuronSeesOneRegistry() {
  static char key[] = "alone";
  RaceWithDestroyer(
      [&] {
        for (int round = 0; round < 4 * kRounds; ++round) {
          CreateNet(key, 1, 0.5, 0.5, 0.0, 10);
          DestroyNet(key);
        }
      },
      [&](int c) {
        if (c % 2 == 0) {
          const int r = DeleteNeuron(key, 0);
          return r == KOVA_EMPTY_REGISTRY || r == KOVA_DELETE_NO_NEURONS
                     ? std::string()
                     : "DeleteNeuron with the registry empty or holding only "
                       "its empty network: " +
                           std::to_string(r);
        }
        const int count = GetNetsNumber();
        const char* name = NetName(0);
        return (count == 0 || count == 1) && (name == nullptr || name == key)
                   ? std::string()
                   : "registry of nothing or one network: count " +
                         std::to_string(count);
      });
  DestroyAll();
}

struct Scenario {
  const char* name;
  void (*run)();
};

const Scenario kScenarios[] = {
    {"own", OwnNetworksMatchTheirReplayAlone},
    {"shared", SharedNetworkLosesNoHit},
    {"destroy", CallsRacingWithDestroyGiveAResultOrUnknownKey},
    {"duplicate", CallsRacingWithDestroyOfADuplicateFindTheOther},
    {"empty", DeleteNeuronSeesOneRegistry},
};

}  // namespace

// Runs every scenario, or only the one named.
int main(int argc, char** argv) {
  for (const Scenario& scenario : kScenarios) {
    if (argc < 2 || std::strcmp(argv[1], scenario.name) == 0) scenario.run();
  }
  std::printf("%d passed, %d failed\n", passed.load(), failed.load());
  return failed.load() == 0 ? 0 : 1;
}
