// SaveNet and LoadNet: what they write and when, what they refuse, and that a
// refused snapshot leaves the registry and every network as they were.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bits.h"
#include "fixture.h"
#include "kova.h"
#include "observed_state.h"
#include "reference/snapshot_format.h"

namespace {

using Bytes = std::vector<char>;

// Offsets of docs/snapshot-format.md.
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kSizeAt = 8;
constexpr std::size_t kInputSizeAt = 12;
constexpr std::size_t kOverlapAt = 16;
constexpr std::size_t kThresholdAt = 24;
constexpr std::size_t kWeakLimitAt = 32;
constexpr std::size_t kTargetAt = 44;
constexpr std::size_t kCountAt = 52;
constexpr std::size_t kXAt = 56;

void PutU32(Bytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> 8 * i);
}
void PutF64(Bytes& b, std::size_t at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>(bits >> 8 * i);
}
// Writes a valid checksum over whatever the bytes now hold.
void Reseal(Bytes& b) {
  PutU32(b, b.size() - 4,
         reference::Crc32c(reinterpret_cast<const unsigned char*>(b.data()),
                           b.size() - 4));
}

double Load(const char* key, const Bytes& b) {
  return LoadNet(key, b.data(), static_cast<int>(b.size()));
}

class SnapshotTest : public KovaTest {
 protected:
  static constexpr int kInputs = 3;

  // A network with a few neurons of every kind of field: hits, weights,
  // lowered widths, births, a staged input and a target.
  void Train() {
    Create(a_, kInputs, 0.4, 0.7, 0.05, 77);
    for (int t = 1; t <= 12; ++t) {
      const double x[kInputs] = {t % 4 * 10.0, t % 3 * -10.0, t * 0.25};
      TrainNet(a_, x, 100 - t, 10 * t);
    }
    Shrink(a_);
    CW(a_);
    const double probe[kInputs] = {0.1, 0.2, 0.3};
    GetPredict(a_, probe, 0);
    ASSERT_GE(SizeOfNet(a_), 4);
  }

  // Offset of neuron i's field that lies `into` bytes into the neuron.
  static std::size_t NeuronAt(int i, std::size_t into) {
    return kXAt + 8 * kInputs + (24 + 8 * kInputs) * i + into;
  }
  static constexpr std::size_t kBorn = 0, kMu = 4, kSigma2 = 4 + 8 * kInputs,
                               kA = 12 + 8 * kInputs, kW = 16 + 8 * kInputs;

  // Loading must refuse with `code` and change nothing; the second
  // implementation of the format must agree.
  void ExpectRefused(const Bytes& b, double code, const std::string& what) {
    const observed::Registry before = observed::ReadRegistry();
    EXPECT_EQ(Load(b_, b), code) << what;
    EXPECT_EQ(observed::Difference(observed::ReadRegistry(), before), "")
        << what;
    EXPECT_EQ(reference::LoadNet(b_, b.data(), static_cast<int>(b.size())),
              code)
        << what << " (second implementation)";
  }
};

TEST_F(SnapshotTest, SizeIsAskedForAndWrittenOnlyWhenItFits) {
  Create(b_, 1, 0.5, 0.5);
  EXPECT_EQ(SaveNet(b_, nullptr, 0), 68);  // the smallest snapshot
  ASSERT_NO_FATAL_FAILURE(Train());
  const int n = SaveNet(a_, nullptr, 0);
  EXPECT_EQ(n, 60 + 8 * kInputs + (24 + 8 * kInputs) * SizeOfNet(a_));
  const Bytes full = observed::Save(a_);
  struct Case {
    const char* what;
    bool buffer;
    int capacity;
    bool written;
  };
  const Case cases[] = {{"no buffer", false, 0, false},
                        {"no buffer, room claimed", false, n, false},
                        {"one byte short", true, n - 1, false},
                        {"empty", true, 0, false},
                        {"exact", true, n, true},
                        {"larger", true, n + 9, true}};
  for (const Case& c : cases) {
    Bytes out(static_cast<std::size_t>(n + 9), '\x5a');
    const observed::Registry before = observed::ReadRegistry();
    EXPECT_EQ(SaveNet(a_, c.buffer ? out.data() : nullptr, c.capacity), n)
        << c.what;
    Bytes expected(out.size(), '\x5a');
    if (c.written) std::copy(full.begin(), full.end(), expected.begin());
    EXPECT_EQ(out, expected) << c.what;
    EXPECT_EQ(observed::Difference(observed::ReadRegistry(), before), "")
        << c.what;
  }
}

TEST_F(SnapshotTest, SaveResolvesItsKeyFirstAndRefusesANegativeCapacity) {
  char buffer[128];
  EXPECT_EQ(SaveNet(a_, buffer, -1), KOVA_UNKNOWN_KEY);  // empty registry
  Create(a_, 1, 0.5, 0.5);
  EXPECT_EQ(SaveNet(b_, nullptr, -5), KOVA_UNKNOWN_KEY);
  EXPECT_EQ(SaveNet(a_, buffer, -1), KOVA_BAD_ARGUMENT);
  EXPECT_EQ(SaveNet(a_, nullptr, INT_MIN), KOVA_BAD_ARGUMENT);
}

// The layout pinned by hand from the format document, so that snapshots
// written today stay readable: one coordinate, one neuron.
TEST_F(SnapshotTest, LayoutIsTheDocumentedOne) {
  Create(a_, 1, 0.5, 0.75, -2.0, -7);
  const double x[1] = {1.5};
  TrainNet(a_, x, -3, 0x01020304);
  const Bytes got = observed::Save(a_);
  Bytes want = {'K', 'O', 'V', 'A'};
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) want.push_back(static_cast<char>(v >> 8 * i));
  };
  auto f64 = [&](double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
      want.push_back(static_cast<char>(bits >> 8 * i));
  };
  u32(1);
  u32(100);
  u32(1);                          // InputSize
  f64(0.5);                        // Overlap
  f64(0.75);                       // Threshold
  f64(-2.0);                       // WeakLimit
  u32(static_cast<uint32_t>(-7));  // MaxAge
  f64(-3.0);                       // Target
  u32(1);                          // neurons
  f64(1.5);                        // X
  u32(0x01020304);                 // Born
  f64(1.5);                        // Mu
  f64(50.0);                       // Sigma2
  u32(1);                          // A
  f64(0.0);                        // w
  u32(reference::Crc32c(reinterpret_cast<const unsigned char*>(want.data()),
                        want.size()));
  EXPECT_EQ(got, want);
  EXPECT_EQ(want[2], 'V');
  EXPECT_EQ(want[0x0C], '\x01');  // little-endian
  const unsigned char check[] = "123456789";
  EXPECT_EQ(reference::Crc32c(check, 9), 0xE3069283u);
}

TEST_F(SnapshotTest, RestoredNetworkHasTheSameStateAndBytes) {
  ASSERT_NO_FATAL_FAILURE(Train());
  const Bytes saved = observed::Save(a_);
  EXPECT_EQ(Load(b_, saved), 2.0);
  EXPECT_EQ(Load(a_, saved), 3.0);  // a key may be registered again
  observed::Net original = observed::ReadNet(a_);
  observed::Net restored = observed::ReadNet(b_);
  restored.key = original.key;
  EXPECT_EQ(observed::Difference(original, restored), "");
  EXPECT_EQ(observed::Save(b_), saved);
  // The restored network trains and answers as the original does.
  for (int t = 0; t < 40; ++t) {
    const double x[kInputs] = {t * 0.3, 1.0 - t * 0.1, t % 5 * 0.7};
    EXPECT_EQ(
        SameBits(TrainNet(a_, x, t, 200 + t), TrainNet(b_, x, t, 200 + t)),
        true);
    EXPECT_TRUE(SameBits(GetPredict(a_, x, 0), GetPredict(b_, x, 0)));
  }
  EXPECT_EQ(observed::Save(a_), observed::Save(b_));
}

TEST_F(SnapshotTest, DamagedBytesAreRefusedAndChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(Train());
  Create(c_, 2, 0.5, 0.5);
  const Bytes good = observed::Save(a_);
  ExpectRefused(Bytes{}, KOVA_BAD_ARGUMENT, "no bytes");
  EXPECT_EQ(LoadNet(b_, nullptr, 0), KOVA_BAD_ARGUMENT);
  EXPECT_EQ(LoadNet(b_, nullptr, static_cast<int>(good.size())),
            KOVA_BAD_ARGUMENT);
  EXPECT_EQ(LoadNet(b_, good.data(), -1), KOVA_BAD_ARGUMENT);
  EXPECT_EQ(LoadNet(b_, good.data(), INT_MIN), KOVA_BAD_ARGUMENT);
  for (std::size_t n = 0; n < good.size(); ++n) {
    ExpectRefused(Bytes(good.begin(), good.begin() + n), KOVA_BAD_ARGUMENT,
                  "truncated to " + std::to_string(n));
    if (HasFailure()) return;
  }
  Bytes longer = good;
  longer.push_back('\0');
  ExpectRefused(longer, KOVA_BAD_ARGUMENT, "one byte too many");
  for (std::size_t bit = 0; bit < 8 * good.size(); ++bit) {
    Bytes flipped = good;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << bit % 8));
    ExpectRefused(flipped, KOVA_BAD_ARGUMENT,
                  "bit " + std::to_string(bit) + " flipped");
    if (HasFailure()) return;
  }
  std::mt19937_64 rng(5);
  for (int round = 0; round < 300; ++round) {
    Bytes noise(rng() % 400);
    for (char& c : noise) c = static_cast<char>(rng());
    if (round % 2 == 1 && noise.size() >= 16) {
      std::memcpy(noise.data(), "KOVA", 4);  // passes the first checks
      PutU32(noise, kVersionAt, 1);
      PutU32(noise, kSizeAt, static_cast<uint32_t>(noise.size()));
      Reseal(noise);
    }
    ExpectRefused(noise, KOVA_BAD_ARGUMENT, "noise " + std::to_string(round));
  }
  EXPECT_EQ(GetNetsNumber(), 2);
}

// Snapshots with a valid checksum whose sizes or values no network can have.
TEST_F(SnapshotTest, ImpossibleStatesAreRefusedEvenWithAValidChecksum) {
  ASSERT_NO_FATAL_FAILURE(Train());
  const Bytes good = observed::Save(a_);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> edit;
    double code;
  };
  auto u32 = [](std::size_t at, uint32_t v) {
    return [=](Bytes& b) { PutU32(b, at, v); };
  };
  auto f64 = [](std::size_t at, double v) {
    return [=](Bytes& b) { PutF64(b, at, v); };
  };
  const Case cases[] = {
      {"huge neuron count", u32(kCountAt, INT32_MAX), KOVA_BAD_ARGUMENT},
      {"one neuron more", u32(kCountAt, SizeOfNet(a_) + 1), KOVA_BAD_ARGUMENT},
      {"negative neuron count", u32(kCountAt, 0xFFFFFFFFu), KOVA_BAD_ARGUMENT},
      {"InputSize 0", u32(kInputSizeAt, 0), KOVA_BAD_ARGUMENT},
      {"InputSize 101", u32(kInputSizeAt, 101), KOVA_BAD_ARGUMENT},
      {"negative InputSize", u32(kInputSizeAt, 0x80000000u), KOVA_BAD_ARGUMENT},
      {"size beyond the bytes", u32(kSizeAt, 0xFFFFFFF0u), KOVA_BAD_ARGUMENT},
      {"version 0", u32(kVersionAt, 0), KOVA_BAD_ARGUMENT},
      {"version 2", u32(kVersionAt, 2), KOVA_NEWER_VERSION},
      {"version 2^32 - 1", u32(kVersionAt, 0xFFFFFFFFu), KOVA_NEWER_VERSION},
      {"Overlap 0", f64(kOverlapAt, 0.0), KOVA_BAD_ARGUMENT},
      {"Overlap 1", f64(kOverlapAt, 1.0), KOVA_BAD_ARGUMENT},
      {"Overlap NaN", f64(kOverlapAt, kNaN), KOVA_BAD_ARGUMENT},
      {"Threshold NaN", f64(kThresholdAt, kNaN), KOVA_BAD_ARGUMENT},
      {"WeakLimit NaN", f64(kWeakLimitAt, kNaN), KOVA_BAD_ARGUMENT},
      {"Target not whole", f64(kTargetAt, 0.5), KOVA_BAD_ARGUMENT},
      {"Target beyond int", f64(kTargetAt, 2147483648.0), KOVA_BAD_ARGUMENT},
      {"Target NaN", f64(kTargetAt, kNaN), KOVA_BAD_ARGUMENT},
      {"centre infinite", f64(NeuronAt(1, kMu + 8), kInf), KOVA_BAD_ARGUMENT},
      {"centre NaN", f64(NeuronAt(2, kMu), kNaN), KOVA_BAD_ARGUMENT},
      {"width above 50", f64(NeuronAt(0, kSigma2), 50.000000000000007),
       KOVA_BAD_ARGUMENT},
      {"width -0.0", f64(NeuronAt(1, kSigma2), -0.0), KOVA_BAD_ARGUMENT},
      {"width NaN", f64(NeuronAt(1, kSigma2), kNaN), KOVA_BAD_ARGUMENT},
      {"negative hits", u32(NeuronAt(3, kA), 0xFFFFFFFFu), KOVA_BAD_ARGUMENT},
      {"weight above 1", f64(NeuronAt(0, kW), 1.5), KOVA_BAD_ARGUMENT},
      {"weight below 0", f64(NeuronAt(0, kW), -1e-300), KOVA_BAD_ARGUMENT},
      {"weight NaN", f64(NeuronAt(2, kW), kNaN), KOVA_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.edit(b);
    Reseal(b);
    ExpectRefused(b, c.code, c.what);
  }
  // A newer version is recognised only when its bytes are intact.
  Bytes newer = good;
  PutU32(newer, kVersionAt, 2);
  ExpectRefused(newer, KOVA_BAD_ARGUMENT, "version 2, checksum not updated");
}

// The edges of what a network can hold are accepted and kept bit for bit.
TEST_F(SnapshotTest, EdgeValuesAreAcceptedAndKept) {
  ASSERT_NO_FATAL_FAILURE(Train());
  Bytes b = observed::Save(a_);
  PutF64(b, kXAt, kNaN);
  PutF64(b, kXAt + 8, -kInf);
  PutF64(b, kTargetAt, -2147483648.0);
  PutU32(b, NeuronAt(0, kBorn), 0x80000000u);
  PutF64(b, NeuronAt(0, kSigma2), 0.0);
  PutF64(b, NeuronAt(1, kSigma2), 50.0);
  PutF64(b, NeuronAt(0, kW), 1.0);
  for (int i = 1; i < SizeOfNet(a_); ++i) PutF64(b, NeuronAt(i, kW), 0.0);
  PutU32(b, NeuronAt(1, kA), INT32_MAX);
  Reseal(b);
  ASSERT_EQ(Load(b_, b), 2.0);
  EXPECT_EQ(observed::Save(b_), b);
  EXPECT_TRUE(std::isnan(GetXElement(b_, 0)));
  EXPECT_EQ(GetSigma2(b_, 0), 0.0);
  EXPECT_EQ(GetA(b_, 1), INT32_MAX);
}

// Weights that add up to more than 1 by more than CW's rounding are refused;
// a sum below 1, as a removal leaves it, or all zeros, as before any CW, are
// not.
TEST_F(SnapshotTest, WeightsMustNotAddUpToMoreThanOne) {
  ASSERT_NO_FATAL_FAILURE(Train());
  const int n = SizeOfNet(a_);
  const double third = 1.0 / 3.0;  // as CW shares three equal counts
  struct Case {
    const char* what;
    std::vector<double> weights;  // the first ones; the rest are 0.0
    bool accepted;
  };
  const Case cases[] = {
      {"all zero", {}, true},
      {"thirds, rounded up", {third, third, third}, true},
      {"a half left", {0.25, 0.25}, true},
      {"one and a little", {1.0, 0x1p-40}, false},
      {"two", {1.0, 1.0}, false},
      {"every one 1.0", std::vector<double>(n, 1.0), false},
  };
  for (const Case& c : cases) {
    Bytes b = observed::Save(a_);
    for (int i = 0; i < n; ++i) {
      const std::size_t at = static_cast<std::size_t>(i);
      PutF64(b, NeuronAt(i, kW), at < c.weights.size() ? c.weights[at] : 0.0);
    }
    Reseal(b);
    if (c.accepted) {
      EXPECT_EQ(Load(b_, b), 2.0) << c.what;
      DestroyNet(b_);
    } else {
      ExpectRefused(b, KOVA_BAD_ARGUMENT, c.what);
    }
  }
}

}  // namespace
