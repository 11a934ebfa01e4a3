// Shared test fixture: a few host-owned keys and a registry emptied after
// every test, since the registry is process-wide.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "kova.h"

class KovaTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (GetNetsNumber() > 0) DestroyNet(NetName(0));
  }

  // Creates a network under `key` and fails the test if it is refused.
  static void Create(const char* key, int inputSize, double overlap,
                     double threshold, double weakLimit = 0.0,
                     int maxAge = 1000) {
    ASSERT_GT(CreateNet(key, inputSize, overlap, threshold, weakLimit, maxAge),
              0.0);
  }

  static double Train(const char* key, std::vector<double> x, int t = 1) {
    return TrainNet(key, x.data(), 0, t);
  }

  char a_[2] = "a";
  char b_[2] = "b";
  char c_[2] = "c";
};
