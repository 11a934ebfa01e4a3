// A host thread rewrites a buffer while a call reads it: what the call stores
// must be what it checked, and it must read nothing outside the buffer (the
// buffers are exactly as long as they must be, for AddressSanitizer). The
// host's writes race with the library's reads by design, so this test is not
// built for ThreadSanitizer, which would rightly report that race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "fixture.h"
#include "kova.h"
#include "observed_state.h"

namespace {

constexpr int kCalls = 20000;
constexpr int kInputs = 4;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rewrites the bytes at `bytes` with one content and then the other, byte by
// byte, until it is destroyed; it is running when the constructor returns.
class Rewriter {
 public:
  Rewriter(char* bytes, std::vector<char> a, std::vector<char> b)
      : thread_([=] {
          while (!stop_.load(std::memory_order_relaxed)) {
            for (const std::vector<char>* v : {&a, &b}) {
              for (std::size_t i = 0; i < v->size(); ++i) {
                reinterpret_cast<volatile char*>(bytes)[i] = (*v)[i];
              }
            }
            started_.store(true, std::memory_order_relaxed);
          }
        }) {
    while (!started_.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  ~Rewriter() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> started_{false};
  std::thread thread_;
};

std::vector<char> BytesOf(double v) {
  std::vector<char> b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}
std::vector<char> BytesOf(uint32_t v) {
  std::vector<char> b(4);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> 8 * i);
  return b;
}

class ChangingBufferTest : public KovaTest {
 protected:
  void SetUp() override {
    Create(a_, kInputs, 0.5, 0.6);
    for (int t = 1; t <= 6; ++t) {
      const double x[kInputs] = {t * 3.0, t % 2 * 2.0, -t * 1.0, 0.5};
      TrainNet(a_, x, t, t);
    }
    CW(a_);
    saved_ = observed::Save(a_);
  }

  // Loads from a buffer that the rewriter changes at `at`; every network
  // loaded must be the one saved, byte for byte.
  void LoadWhileRewriting(std::size_t at, std::vector<char> other) {
    std::vector<char> buffer = saved_;
    const std::vector<char> good(saved_.begin() + at,
                                 saved_.begin() + at + other.size());
    int loaded = 0, different = 0;
    {
      Rewriter rewriter(buffer.data() + at, good, other);
      for (int call = 0; call < kCalls; ++call) {
        if (LoadNet(b_, buffer.data(), static_cast<int>(buffer.size())) < 0)
          continue;
        ++loaded;
        different += observed::Save(b_) != saved_;
        DestroyNet(b_);
      }
    }
    EXPECT_EQ(different, 0) << "of " << loaded << " networks loaded";
  }

  std::vector<char> saved_;
};

// Offsets of docs/snapshot-format.md: the neuron count, and the first
// coordinate of neuron 1's centre.
constexpr std::size_t kCountAt = 52;
constexpr std::size_t kCentreAt = 56 + 8 * kInputs + (24 + 8 * kInputs) + 4;

TEST_F(ChangingBufferTest, LoadNetStoresOnlyTheBytesItChecked) {
  LoadWhileRewriting(kCentreAt, BytesOf(kNaN));
}

TEST_F(ChangingBufferTest, LoadNetReadsNoFurtherThanTheCountItChecked) {
  LoadWhileRewriting(kCountAt, BytesOf(uint32_t{1000000}));
}

// Rows of a batch (or TrainNet's vector) whose coordinate turns NaN and back:
// a call either refuses or trains on finite rows, so no centre is ever NaN.
TEST_F(ChangingBufferTest, TrainingNeverStoresACoordinateItDidNotCheck) {
  constexpr int kRows = 8;
  std::vector<double> rows(kRows * kInputs);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i * 0.37;
  const std::vector<int> times(kRows, 1);
  const auto centresAreFinite = [&] {
    for (int i = 0; i < SizeOfNet(a_); ++i) {
      for (int k = 0; k < kInputs; ++k) {
        if (!std::isfinite(GetMuElement(a_, i, k))) return false;
      }
    }
    return true;
  };
  {
    Rewriter rewriter(reinterpret_cast<char*>(&rows[5 * kInputs + 2]),
                      BytesOf(rows[5 * kInputs + 2]), BytesOf(kNaN));
    bool finite = true;
    for (int call = 0; call < kCalls / 4 && finite; ++call) {
      TrainNetMany(a_, rows.data(), kRows, nullptr, times.data(), nullptr);
      TrainNet(a_, &rows[5 * kInputs], 0, 1);
      finite = centresAreFinite();
      KillOlds(a_, 2000);  // keeps the network small
    }
    EXPECT_TRUE(finite);
  }
}

}  // namespace
