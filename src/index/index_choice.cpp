/*
 * Sets the index mode new networks take and, under kAuto, weighs each indexed query's cost against
 * a full scan to keep or drop the index.
 */
#include "index/index_choice.h"

#include <cstdlib>
#include <cstring>

namespace kova {

namespace {

IndexMode ModeFromEnvironment() noexcept {
  const char* mode = std::getenv("KOVA_INDEX");
  if (mode == nullptr) return IndexMode::kAuto;
  if (std::strcmp(mode, "on") == 0) return IndexMode::kOn;
  if (std::strcmp(mode, "off") == 0) return IndexMode::kOff;
  return IndexMode::kAuto;
}

IndexMode& ModeSetting() noexcept {
  static IndexMode mode = ModeFromEnvironment();
  return mode;
}

}  // namespace

IndexMode ProcessIndexMode() noexcept { return ModeSetting(); }

void SetProcessIndexMode(IndexMode mode) noexcept { ModeSetting() = mode; }

// A probe decides at once; while indexing, a window of queries does.
void QueryChoice::Record(int64_t touched, int64_t scanned,
                         int64_t neurons) noexcept {
  cost_ += touched * touchCost_ + scanned;
  neurons_ += neurons;
  if (indexing_ && ++recorded_ < kWindow) return;
  // With a touch cost of 4, touching 20 of 100 neurons and scanning 10 costs 90 and keeps the
  // index; touching 30 costs 120 and drops it.
  indexing_ = cost_ < neurons_;
  recorded_ = 0;
  cost_ = 0;
  neurons_ = 0;
}

}  // namespace kova
