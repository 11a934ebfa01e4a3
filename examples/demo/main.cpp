// The KOVA demo host. It loads the library at run time, streams a data set of
// two-dimensional points whose distribution drifts, trains one network on it
// with the points' time stamps, a batch of points per call, maintains the
// network between batches, and
// shows what the network has learned halfway through and at the end: a short
// report and a picture of its output over the plane, in the terminal and as
// a PNG image. At the end it saves the network's snapshot to a file, from
// which LoadNet (or kova.Network.load in Python) restores it.
//
// Usage: kova_demo DATA.csv IMAGE.png NETWORK.kova
// The library is loaded as libkova.so.1 from the loader's search path, or
// from the file that KOVA_LIBRARY names.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kova_api.h"
#include "picture.h"
#include "png.h"
#include "stream.h"

namespace {

// The data lie in [-40, 40]^2 in clusters of standard deviation 3.2, so a
// first neuron of width 50 covers about one cluster. With an Overlap of 0.5
// and a Threshold of 0.6 a neuron absorbs inputs out to about the distance
// of its nearest neighbour: the network covers the data without growing
// without end. A neuron with fewer than 1 in 500 of the hits is noise, and
// one born more than a third of the stream ago is forgotten, so a cluster
// that fades out or moves on leaves nothing behind.
constexpr int kInputSize = 2;
constexpr double kOverlap = 0.5;
constexpr double kThreshold = 0.6;
constexpr double kWeakLimit = 0.002;
constexpr int kMaxAge = 2000;
constexpr int kMaintainEvery = 250;
constexpr Square kPlane = {40.0};

// Each character covers twice its width in height, so 48 x 24 is square.
constexpr int kTextCols = 48, kTextRows = 24;
constexpr int kImageSide = 320;
constexpr int kRecentWindow = 1000;

const char kKey[] = "demo";

struct Tally {
  int grown = 0, recentGrown = 0, weak = 0, old = 0;
};

struct Snapshot {
  int t;
  Field text, image;
};

void Maintain(const KovaApi& kova, int now, Tally& tally) {
  kova.shrink(kKey);
  kova.cw(kKey);
  const int before = kova.sizeOfNet(kKey);
  kova.killWeaks(kKey);
  const int strong = kova.sizeOfNet(kKey);
  kova.killOlds(kKey, now);
  tally.weak += before - strong;
  tally.old += strong - kova.sizeOfNet(kKey);
}

void ShowProgress(bool shown, int done, int total, int neurons) {
  if (!shown) return;
  std::fprintf(stderr, "\r  streaming %5d/%d points, %3d neurons", done, total,
               neurons);
  if (done == total) std::fprintf(stderr, "\n");
}

// The point after the batch that starts at `done`: each batch ends where the
// network is maintained or pictured, and where the recent window starts, so
// that the neurons each batch grew tell how many points grew one.
int BatchEnd(int done, int total) {
  int end = (done / kMaintainEvery + 1) * kMaintainEvery;
  for (int stop : {total / 2, total - kRecentWindow, total}) {
    if (stop > done) end = std::min(end, stop);
  }
  return end;
}

// Trains on the samples from `first` to `end` in one call; returns how many
// grew a neuron (nothing is removed during a batch).
int TrainBatch(const KovaApi& kova, const std::vector<Sample>& stream,
               int first, int end) {
  std::vector<double> rows;
  std::vector<int> times;
  for (int i = first; i < end; ++i) {
    rows.insert(rows.end(), stream[i].x, stream[i].x + kInputSize);
    times.push_back(stream[i].t);
  }
  const int before = kova.sizeOfNet(kKey);
  kova.trainNetMany(kKey, rows.data(), end - first, nullptr, times.data(),
                    nullptr);
  return kova.sizeOfNet(kKey) - before;
}

Snapshot Take(const KovaApi& kova, int t) {
  return {t, SampleOutput(kova, kKey, kPlane, kTextCols, kTextRows),
          SampleOutput(kova, kKey, kPlane, kImageSide, kImageSide)};
}

void Report(const KovaApi& kova, const Tally& tally, int total) {
  const int n = kova.sizeOfNet(kKey);
  long hits = 0;
  int most = 0;
  double narrowest = KOVA_INITIAL_SIGMA2, widest = 0.0;
  for (int i = 0; i < n; ++i) {
    hits += kova.getA(kKey, i);
    most = std::max(most, kova.getA(kKey, i));
    narrowest = std::min(narrowest, kova.getSigma2(kKey, i));
    widest = std::max(widest, kova.getSigma2(kKey, i));
  }
  const int recent = std::min(kRecentWindow, total);
  std::printf("network: %d neurons, %ld hits (at most %d on one neuron)\n", n,
              hits, most);
  if (n > 0) std::printf("widths (Sigma2): %.2f to %.2f\n", narrowest, widest);
  std::printf(
      "novelty: %d of %d points grew a neuron (%.1f%%), %.1f%% of the last "
      "%d\n",
      tally.grown, total, 100.0 * tally.grown / total,
      100.0 * tally.recentGrown / recent, recent);
  std::printf(
      "maintenance every %d points removed %d weak and %d old neurons\n",
      kMaintainEvery, tally.weak, tally.old);
}

// Prints the rows of several panels side by side.
void PrintRow(const std::vector<std::string>& pieces) {
  std::string line;
  for (const std::string& piece : pieces)
    line += (line.empty() ? "" : "  ") + piece;
  line.erase(line.find_last_not_of(' ') + 1);
  std::printf("%s\n", line.c_str());
}

void PrintSideBySide(const std::vector<Snapshot>& snapshots) {
  const std::string edge = "+" + std::string(kTextCols, '-') + "+";
  std::vector<std::vector<std::string>> panels;
  std::vector<std::string> titles, edges;
  for (const Snapshot& s : snapshots) {
    std::string title = " output at t = " + std::to_string(s.t);
    title.resize(edge.size(), ' ');
    titles.push_back(title);
    edges.push_back(edge);
    panels.push_back(Shade(s.text));
  }
  std::printf("\n");
  PrintRow(titles);
  PrintRow(edges);
  for (int row = 0; row < kTextRows; ++row) {
    std::vector<std::string> pieces;
    for (const auto& panel : panels) pieces.push_back("|" + panel[row] + "|");
    PrintRow(pieces);
  }
  PrintRow(edges);
  std::printf(" the square [-%g, %g]^2; denser characters, higher output\n",
              kPlane.half, kPlane.half);
}

// Writes the network's snapshot to a file beside path and renames it into
// place, so that a crash midway leaves any earlier file whole.
bool SaveNetwork(const KovaApi& kova, const char* path) {
  std::vector<char> bytes(
      static_cast<std::size_t>(kova.saveNet(kKey, nullptr, 0)));
  kova.saveNet(kKey, bytes.data(), static_cast<int>(bytes.size()));
  const std::string temporary = std::string(path) + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written ||
      std::rename(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DATA.csv IMAGE.png NETWORK.kova\n",
                 argv[0]);
    return 2;
  }
  KovaApi kova{};
  std::vector<Sample> stream;
  std::string error;
  if (!LoadKova(KovaLibraryName(), kova, error) ||
      !ReadStream(argv[1], stream, error)) {
    std::fprintf(stderr, "kova_demo: %s\n", error.c_str());
    return 1;
  }
  if (kova.createNet(kKey, kInputSize, kOverlap, kThreshold, kWeakLimit,
                     kMaxAge) < 1.0) {
    std::fprintf(stderr, "kova_demo: the library refused the network\n");
    return 1;
  }

  const int total = static_cast<int>(stream.size());
  const bool progress = isatty(STDERR_FILENO);
  std::printf(
      "streaming %d points from %s; every %d points: Shrink, CW, "
      "KillWeaks, KillOlds\n",
      total, argv[1], kMaintainEvery);
  Tally tally;
  std::vector<Snapshot> snapshots;
  for (int first = 0; first < total;) {
    const int done = BatchEnd(first, total);
    const int grown = TrainBatch(kova, stream, first, done);
    tally.grown += grown;
    if (total - first <= kRecentWindow) tally.recentGrown += grown;
    const int t = stream[done - 1].t;
    if (done % kMaintainEvery == 0 || done == total) Maintain(kova, t, tally);
    if (done == total / 2 || done == total) snapshots.push_back(Take(kova, t));
    ShowProgress(progress, done, total, kova.sizeOfNet(kKey));
    first = done;
  }

  Report(kova, tally, total);
  PrintSideBySide(snapshots);
  std::vector<Field> images;
  for (const Snapshot& s : snapshots) images.push_back(s.image);
  const Image image = Paint(images, kPlane);
  if (!WritePng(argv[2], image.width, image.height, image.pixels)) {
    std::fprintf(stderr, "kova_demo: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("\nthe same pictures, centres marked with crosses: %s\n",
              argv[2]);
  if (!SaveNetwork(kova, argv[3])) {
    std::fprintf(stderr, "kova_demo: cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("the network, saved for LoadNet: %s\n", argv[3]);
  kova.destroyNet(kKey);
  return 0;
}
