// A large stream through a network of the demo's parameters: the drift data
// set tiled over a 32 x 32 grid of copies of its square, each point presented
// in every tile with its time stamp, the network maintained (Shrink, CW,
// KillWeaks, KillOlds) every 64 time steps. It prints the network's size and
// the time per point; run with KOVA_INDEX=off in the environment, the
// library scans every neuron on every call, which shows what the spatial
// index saves.
//
// Usage: kova_large_stream DATA.csv [POINTS]
// The library is loaded as kova_demo loads it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kova_api.h"
#include "stream.h"

namespace {

constexpr int kInputSize = 2;
constexpr int kTiles = 32;
// The demo's square is [-40, 40]^2; the copies stand side by side.
constexpr double kTileSide = 80.0;
constexpr int kMaintainEvery = 64;  // time steps of the data set
const char kKey[] = "large";

void Maintain(const KovaApi& kova, int now) {
  kova.shrink(kKey);
  kova.cw(kKey);
  kova.killWeaks(kKey);
  kova.killOlds(kKey, now);
}

// The sample's copies in every tile, as one batch.
int TrainTiled(const KovaApi& kova, const Sample& s, int points) {
  std::vector<double> rows;
  std::vector<int> times;
  for (int tile = 0; tile < kTiles * kTiles && tile < points; ++tile) {
    rows.push_back(s.x[0] + kTileSide * (tile % kTiles));
    rows.push_back(s.x[1] + kTileSide * (tile / kTiles));
    times.push_back(s.t);
  }
  const int count = static_cast<int>(times.size());
  kova.trainNetMany(kKey, rows.data(), count, nullptr, times.data(), nullptr);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DATA.csv [POINTS]\n", argv[0]);
    return 2;
  }
  const int points = argc == 3 ? std::atoi(argv[2]) : 200000;
  KovaApi kova{};
  std::vector<Sample> stream;
  std::string error;
  if (!ReadStream(argv[1], stream, error) ||
      !LoadKova(KovaLibraryName(), kova, error)) {
    std::fprintf(stderr, "kova_large_stream: %s\n", error.c_str());
    return 1;
  }
  // The demo's network: Overlap 0.5, Threshold 0.6, WeakLimit 0.002 shared
  // by every tile, so a thousandth of it; MaxAge 2000.
  kova.createNet(kKey, kInputSize, 0.5, 0.6, 0.002 / (kTiles * kTiles), 2000);
  const auto start = std::chrono::steady_clock::now();
  int done = 0;
  for (std::size_t s = 0; s < stream.size() && done < points; ++s) {
    done += TrainTiled(kova, stream[s], points - done);
    if (s % kMaintainEvery == kMaintainEvery - 1) Maintain(kova, stream[s].t);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  const char* mode = std::getenv("KOVA_INDEX");
  std::printf(
      "%d points, %d neurons at the end, %.2f us per point (index %s)\n", done,
      kova.sizeOfNet(kKey), 1e6 * seconds / done,
      mode == nullptr ? "left to the library" : mode);
  kova.destroyNet(kKey);
  return 0;
}
