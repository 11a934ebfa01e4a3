// Whether a query goes through the index or scans every neuron. Both give the
// same bits; the choice is about time alone, and each network makes it for
// each kind of query from the share of its neurons the index made it touch.
#pragma once

#include <cstdint>

namespace kova {

enum class IndexMode {
  kAuto,  // the network chooses
  kOn,    // every network keeps an index and every query uses it
  kOff,   // no network keeps one
};

// The mode networks take when they are made: kAuto, unless the environment
// variable KOVA_INDEX is "on" or "off" (read once). Tests run the library in
// all three.
IndexMode ProcessIndexMode() noexcept;
// For tests that hold networks of several modes in one process: the mode the
// networks made from now on take.
void SetProcessIndexMode(IndexMode mode) noexcept;

class QueryChoice {
 public:
  // A neuron the index touches costs about this many times one the scan
  // touches: the scan runs over the centres in memory order, several at once.
  static constexpr int64_t kTouchCost = 4;

  explicit QueryChoice(int64_t touchCost = kTouchCost) noexcept
      : touchCost_(touchCost) {}

  // Whether the next query of this kind uses the index. A kind that scans
  // still tries the index every kProbeEvery queries, since the network and
  // the points asked about change.
  bool UseIndex(IndexMode mode) noexcept {
    if (mode != IndexMode::kAuto) return mode == IndexMode::kOn;
    return indexing_ || ++scanned_ % kProbeEvery == 0;
  }
  // A query through the index touched `touched` of `neurons` neurons through
  // the index and scanned `scanned` more.
  void Record(int64_t touched, int64_t scanned, int64_t neurons) noexcept;

 private:
  static constexpr int32_t kProbeEvery = 64;
  static constexpr int32_t kWindow = 16;
  int64_t touchCost_;
  bool indexing_ = true;
  int32_t scanned_ = 0;
  int32_t recorded_ = 0;
  int64_t cost_ = 0;  // in neurons scanned
  int64_t neurons_ = 0;
};

}  // namespace kova
