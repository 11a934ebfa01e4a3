// Three networks made alike, one with the spatial index forced off, one with
// it forced on and one left to choose, driven through the same random calls:
// every result must have the same bits in all three, and so must their
// snapshots. Inputs come in styles that reach the index's edge cases:
// lattice points (duplicate centres, twins of width 0.0 under a Threshold of
// 1, exact ties between centres), copies of centres a few units in the last
// place off (near ties), uniform points and clusters.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "index/index_choice.h"
#include "net/net.h"
#include "snapshot/snapshot.h"

namespace kova {
namespace index_twins {

enum class Style { kUniform, kClusters, kLattice };

struct Scenario {
  int32_t inputSize;
  double overlap, threshold, weakLimit;
  int32_t maxAge;
  Style style;
  int32_t neurons;        // the calls stop once this many neurons are reached
  int32_t steps;          // or after this many calls
  int32_t maintainEvery;  // calls between two maintenance rounds, each
                          // followed by a snapshot round trip
};

inline std::string Describe(const Scenario& s) {
  std::ostringstream out;
  out << "InputSize " << s.inputSize << ", Overlap " << s.overlap
      << ", Threshold " << s.threshold << ", style "
      << static_cast<int>(s.style) << ", up to " << s.neurons << " neurons";
  return out.str();
}

inline uint64_t BitsOf(double v) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof v);
  __builtin_memcpy(&bits, &v, sizeof bits);
  return bits;
}

class Twins {
 public:
  static constexpr int32_t kFullMix = 4096;
  static constexpr IndexMode kModes[] = {IndexMode::kOff, IndexMode::kOn,
                                         IndexMode::kAuto};

  Twins(uint64_t seed, const Scenario& s) : rng_(seed), s_(s) {
    const IndexMode before = ProcessIndexMode();
    for (IndexMode mode : kModes) {
      SetProcessIndexMode(mode);
      nets_.emplace_back(nullptr, s.inputSize, s.overlap, s.threshold,
                         s.weakLimit, s.maxAge);
    }
    SetProcessIndexMode(before);
    for (int32_t c = 0; c < 64; ++c) clusters_.push_back(Point(100.0));
  }

  // Runs the scenario; returns the first difference, or "".
  std::string Run() {
    for (step_ = 0; step_ < s_.steps && failure_.empty(); ++step_) {
      if (nets_[0].Size() >= s_.neurons) break;
      Step();
      if (step_ % 1024 == 1023) CompareSnapshots();
      if (step_ % s_.maintainEvery == s_.maintainEvery - 1) {
        Maintain();
        Restore();
      }
    }
    if (failure_.empty()) Maintain();
    CompareSnapshots();
    return failure_;
  }

  int32_t Size() const { return nets_[0].Size(); }

 private:
  std::vector<double> Point(double side) {
    std::uniform_real_distribution<double> u(0.0, side);
    std::vector<double> x(static_cast<std::size_t>(s_.inputSize));
    for (double& v : x) v = u(rng_);
    return x;
  }

  int32_t Uniform(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  std::vector<double> Input() {
    const Net& net = nets_[0];
    if (net.Size() > 0 && Chance(0.1)) {
      const int32_t i = Uniform(0, net.Size() - 1);
      std::vector<double> x(static_cast<std::size_t>(s_.inputSize));
      for (int32_t k = 0; k < s_.inputSize; ++k) x[k] = net.Mu(i, k);
      double& v = x[Uniform(0, s_.inputSize - 1)];
      for (int32_t ulps = Uniform(-3, 3); ulps != 0;
           ulps += ulps > 0 ? -1 : 1) {
        v = std::nextafter(v, ulps > 0 ? 1e300 : -1e300);
      }
      return x;
    }
    switch (s_.style) {
      case Style::kUniform:
        return Point(100.0);
      case Style::kClusters: {
        std::vector<double> x = clusters_[Uniform(0, 63)];
        std::normal_distribution<double> spread(0.0, 1.0);
        for (double& v : x) v += spread(rng_);
        return x;
      }
      case Style::kLattice: {
        std::vector<double> x(static_cast<std::size_t>(s_.inputSize));
        for (double& v : x) v = 0.5 * Uniform(0, 40);
        return x;
      }
    }
    return {};
  }

  template <typename Call>
  void Compare(const char* name, Call call) {
    const double first = call(nets_[0]);
    for (std::size_t n = 1; n < nets_.size(); ++n) {
      const double other = call(nets_[n]);
      if (BitsOf(other) != BitsOf(first) && failure_.empty()) {
        std::ostringstream out;
        out.precision(17);
        out << "step " << step_ << ": " << name << " gives " << first
            << " with the index off and " << other << " in mode " << n << " ("
            << Size() << " neurons)";
        failure_ = out.str();
      }
    }
  }

  void CompareSnapshots() {
    const auto bytes = [](const Net& net) {
      std::vector<unsigned char> out(SnapshotSize(net));
      WriteSnapshot(net, out.data());
      return out;
    };
    const std::vector<unsigned char> off = bytes(nets_[0]);
    for (std::size_t n = 1; n < nets_.size(); ++n) {
      if (bytes(nets_[n]) != off && failure_.empty()) {
        failure_ = "step " + std::to_string(step_) + ": the snapshot in mode " +
                   std::to_string(n) + " differs";
      }
    }
  }

  // The whole maintenance round a host runs now and then.
  void Maintain() {
    for (Net& net : nets_) net.Shrink();
    Compare("Det after Shrink", [](Net& net) { return net.Det(); });
    for (Net& net : nets_) net.CW();
    for (Net& net : nets_) net.KillWeaks();
    for (Net& net : nets_) net.KillOlds(step_ - s_.maxAge);
  }

  void Restore() {
    for (std::size_t n = 0; n < nets_.size(); ++n) {
      std::vector<unsigned char> out(SnapshotSize(nets_[n]));
      WriteSnapshot(nets_[n], out.data());
      const IndexMode before = ProcessIndexMode();
      SetProcessIndexMode(kModes[n]);
      nets_[n] = *RestoreSnapshot(nullptr, out.data(), out.size()).net;
      SetProcessIndexMode(before);
    }
  }

  // Calls other than training cost the index-off network a scan of every
  // neuron; in a large network they come less often, so that a run costs
  // about the same per step at any size.
  void Step() {
    const bool trainOnly =
        Size() > kFullMix && Chance(1.0 - double{kFullMix} / Size());
    const int32_t r = trainOnly ? 0 : Uniform(0, 999);
    const auto x = Input();
    const int32_t t = step_;
    if (r < 700) {
      Compare("Train", [&](Net& net) { return net.Train(x.data(), 0.0, t); });
    } else if (r < 800) {
      Compare("GetPredict", [&](Net& net) {
        net.CW();
        net.Stage(x.data());
        return net.Out();
      });
    } else if (r < 850) {
      Compare("GetLogPredict", [&](Net& net) {
        net.CW();
        net.Stage(x.data());
        return net.LogOut();
      });
    } else if (r < 900) {
      Compare("Out", [](Net& net) { return net.Out(); });
      Compare("LogOut", [](Net& net) { return net.LogOut(); });
    } else if (r < 930) {
      Batch();
    } else if (r < 940 && Size() > 0) {
      const int32_t i = Uniform(0, Size() - 1);
      for (Net& net : nets_) net.Remove(i);
    } else if (r < 948) {
      const bool reset = Chance(0.5);
      for (Net& net : nets_) reset ? net.WReset() : net.AEqual();
    } else if (Size() > 0) {
      const int32_t i = Uniform(0, Size() - 1);
      Compare("Gaussian at a centre", [&](Net& net) {
        net.StageCentre(i);
        return net.Out();
      });
      Compare("log output at a centre", [](Net& net) { return net.LogOut(); });
    }
  }

  // A batch of rows, trained or predicted (the output or its log): each row's
  // result is compared.
  void Batch() {
    constexpr int32_t kRows = 8;
    std::vector<double> rows;
    const std::vector<int32_t> times(kRows, step_);
    for (int32_t r = 0; r < kRows; ++r) {
      const auto x = Input();
      rows.insert(rows.end(), x.begin(), x.end());
    }
    const int32_t kind = Uniform(0, 3);
    static constexpr const char* kNames[] = {"TrainMany", "TrainMany",
                                             "PredictMany", "LogPredictMany"};
    std::vector<double> results[3];
    for (std::size_t n = 0; n < nets_.size(); ++n) {
      results[n].resize(kRows);
      if (kind < 2) {
        nets_[n].TrainMany(rows.data(), kRows, nullptr, times.data(),
                           results[n].data());
      } else if (kind == 2) {
        nets_[n].PredictMany(rows.data(), kRows, results[n].data());
      } else {
        nets_[n].LogPredictMany(rows.data(), kRows, results[n].data());
      }
    }
    for (int32_t r = 0; r < kRows; ++r) {
      Compare(kNames[kind],
              [&](Net& net) { return results[&net - nets_.data()][r]; });
    }
  }

  std::mt19937_64 rng_;
  Scenario s_;
  std::vector<Net> nets_;
  std::vector<std::vector<double>> clusters_;
  int32_t step_ = 0;
  std::string failure_;
};

}  // namespace index_twins
}  // namespace kova
