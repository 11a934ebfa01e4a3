#include "index/index_choice.h"

#include <cstdlib>
#include <cstring>

namespace kova {

namespace {

// A neuron the index touches costs about this many times one the scan
// touches: the scan runs over the centres in memory order, several at once.
constexpr int64_t kTouchCost = 4;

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
  cost_ += touched * kTouchCost + scanned;
  neurons_ += neurons;
  if (indexing_ && ++recorded_ < kWindow) return;
  indexing_ = cost_ < neurons_;
  recorded_ = 0;
  cost_ = 0;
  neurons_ = 0;
}

}  // namespace kova
