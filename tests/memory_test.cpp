// Counts the heap memory the library holds and the allocations it makes, by
// replacing the global operator new and delete of this test program (the
// library's calls resolve to them too).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "fixture.h"
#include "kova.h"

namespace {

std::size_t liveBytes = 0;
std::size_t allocations = 0;

// Each block carries its size in front of it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  liveBytes += size;
  ++allocations;
  return static_cast<char*>(block) + kHeader;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  liveBytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using MemoryTest = KovaTest;

// A neuron costs its centre, 8 bytes per coordinate, and at most 64 bytes
// more (its other fields and the spare room of growing storage), and at most
// 48 bytes of the spatial index, whatever KOVA_MAX_INPUTS is; a network's
// first few neurons may take one group of spare room more.
TEST_F(MemoryTest, NeuronCostsEightBytesPerCoordinatePlusAtMost112) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int inputSize : {1, 2, 8, 16, KOVA_MAX_INPUTS}) {
    Create(a_, inputSize, 0.5, 2.0);  // every input grows a neuron
    const std::size_t base = liveBytes;
    const std::size_t budget = 8 * inputSize + 64 + 48;
    const std::size_t slack = 8 * (8 * inputSize + 32 + 48);
    std::vector<double> x(inputSize);
    for (int n = 1; n <= 1500; ++n) {
      for (double& v : x) v = u(rng);
      ASSERT_GE(TrainNet(a_, x.data(), 0, n), 0.0);
      ASSERT_LE(liveBytes - base, budget * n + slack)
          << "InputSize " << inputSize << ", " << n << " neurons";
    }
    DestroyNet(a_);
  }
}

// Queries and maintenance never allocate, so they cannot run out of memory;
// only CreateNet and TrainNet do. DestroyNet may move the registry to smaller
// storage, which cannot fail it; destroying every network gives back every
// byte.
TEST_F(MemoryTest, OnlyCreationAndTrainingAllocate) {
  const std::size_t bytes = liveBytes;
  const std::size_t before = allocations;
  Create(a_, 5, 0.5, 0.9, 0.001, 20);
  Create(b_, 5, 0.5, 0.9);
  Create(a_, 3, 0.5, 0.9);
  EXPECT_GT(allocations, before);  // the count sees the library's allocations
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  double x[5];
  for (int t = 1; t <= 300; ++t) {
    for (double& v : x) v = u(rng);
    TrainNet(a_, x, 0, t);
  }
  const std::size_t counted = allocations;
  EXPECT_GE(GetPredict(a_, x, 0), 0.0);
  double outputs[2];
  const double rows[10] = {};
  EXPECT_EQ(GetPredictMany(a_, rows, 2, outputs), 2);
  GetOut(a_);
  GetDet(a_);
  GetGaussian(a_, 0, 1);
  Shrink(a_);
  CW(a_);
  KillWeaks(a_);
  KillOlds(a_, 250);
  DeleteNeuron(a_, 0);
  WReset(a_);
  AEqual(a_);
  GetSigma2(a_, 0);
  GetMuElement(a_, 0, 0);
  NetNumber(a_);
  NetName(1);
  EXPECT_EQ(allocations, counted);
  DestroyNet(a_);  // the first of two networks under this key
  DestroyNet(b_);
  DestroyNet(a_);
  EXPECT_EQ(liveBytes, bytes);
}

}  // namespace
