/*
 * Samples a network's output on a grid, then renders the samples as text or pixels. SampleOutput
 * is the one step that calls the library; Shade and Paint work from the finished Field, so a Field
 * stays drawable after the network changes. Both renderers take brightness from Level, and Paint
 * passes it on to Colour through PaintPanel.
 */
#include "picture.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Half a cell is added to hit the middles: with count 4 and half 40, the indices give -30, -10, 10
// and 30.
double CellMiddle(int index, int count, double half) {
  return -half + 2.0 * half * (index + 0.5) / count;
}

// Where the field's value stands between 0 and its peak, on a square-root
// scale so that a cluster with few hits still shows beside a busy one.
double Level(const Field& field, int col, int row) {
  // A network without neurons answers -1 in every cell, which leaves peak at 0; this avoids
  // dividing by it.
  if (field.peak <= 0.0) return 0.0;
  const double share = field.values[row * field.cols + col] / field.peak;
  return std::sqrt(std::clamp(share, 0.0, 1.0));
}

Rgb Colour(double level) {
  static const std::array<Rgb, 5> scale = {{{0, 0, 4},
                                            {87, 16, 110},
                                            {188, 55, 84},
                                            {249, 142, 9},
                                            {252, 255, 164}}};
  const double at = level * (scale.size() - 1);
  // The cap keeps low + 1 inside the table: level 1 gives at 4, low 3 and f 1, exactly the last
  // colour. Level 0.6 gives at 2.4, so 0.4 of the way from colour 2 to colour 3.
  const size_t low = std::min(static_cast<size_t>(at), scale.size() - 2);
  const double f = at - static_cast<double>(low);
  auto mix = [f](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(std::lround(a + (b - a) * f));
  };
  const Rgb& a = scale[low];
  const Rgb& b = scale[low + 1];
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

constexpr int kMargin = 12;
constexpr Rgb kBackground = {40, 40, 40};
constexpr Rgb kCentre = {0, 255, 255};

void PutPixel(Image& image, int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  image.pixels[static_cast<size_t>(y) * image.width + x] = colour;
}

// Draws field at (left, top), clipping the crosses to the panel.
void PaintPanel(Image& image, int left, int top, const Field& field,
                Square square) {
  for (int row = 0; row < field.rows; ++row)
    for (int col = 0; col < field.cols; ++col)
      PutPixel(image, left + col, top + row, Colour(Level(field, col, row)));
  for (const Point& c : field.centres) {
    // floor, because a bare cast rounds towards zero and would pull a centre just left of the
    // square onto the first column.
    const int x =
        left + static_cast<int>(std::floor((c.x + square.half) /
                                           (2 * square.half) * field.cols));
    const int y =
        top + static_cast<int>(std::floor((square.half - c.y) /
                                          (2 * square.half) * field.rows));
    for (int d = -4; d <= 4; ++d) {
      if (x + d >= left && x + d < left + field.cols)
        PutPixel(image, x + d, y, kCentre);
      if (y + d >= top && y + d < top + field.rows)
        PutPixel(image, x, y + d, kCentre);
    }
  }
}

}  // namespace

Field SampleOutput(const KovaApi& kova, const char* key, Square square,
                   int cols, int rows) {
  Field field;
  field.cols = cols;
  field.rows = rows;
  std::vector<double> cells;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      cells.push_back(CellMiddle(col, cols, square.half));
      // Negated because row 0 is the top of the picture and has the largest y.
      cells.push_back(-CellMiddle(row, rows, square.half));
    }
  }
  field.values.resize(static_cast<std::size_t>(cols) * rows);
  kova.getPredictMany(key, cells.data(), cols * rows, field.values.data());
  for (double out : field.values) field.peak = std::max(field.peak, out);
  for (int i = 0; i < kova.sizeOfNet(key); ++i)
    field.centres.push_back(
        {kova.getMuElement(key, i, 0), kova.getMuElement(key, i, 1)});
  return field;
}

std::vector<std::string> Shade(const Field& field) {
  static const std::string ramp = " .:-=+*#%@";
  std::vector<std::string> lines;
  for (int row = 0; row < field.rows; ++row) {
    std::string line;
    for (int col = 0; col < field.cols; ++col) {
      const auto step =
          static_cast<size_t>(Level(field, col, row) * ramp.size());
      // Level 0.55 gives step 5, '+'; level 1 gives 10, one past the end, and is capped to '@'.
      line += ramp[std::min(step, ramp.size() - 1)];
    }
    lines.push_back(line);
  }
  return lines;
}

Image Paint(const std::vector<Field>& fields, Square square) {
  Image image;
  for (const Field& f : fields) {
    image.width += kMargin + f.cols;
    image.height = std::max(image.height, 2 * kMargin + f.rows);
  }
  // Each field brought the margin on its left; this adds the one right of the last. Two 320-pixel
  // fields make 676 by 344.
  image.width += kMargin;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height,
                      kBackground);
  int left = kMargin;
  for (const Field& f : fields) {
    PaintPanel(image, left, kMargin, f, square);
    left += f.cols + kMargin;
  }
  return image;
}
