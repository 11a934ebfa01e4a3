// Pictures of a network's output over a square of the plane: shaded
// characters for the terminal and coloured pixels for an image.
#pragma once

#include <string>
#include <vector>

#include "kova_api.h"
#include "png.h"

struct Point {
  double x, y;
};

// The square [-half, half] x [-half, half] of the plane.
struct Square {
  double half;
};

// A network's output sampled on a grid over a square, row 0 at the top, and
// the centres of its neurons.
struct Field {
  int cols = 0, rows = 0;
  std::vector<double> values;  // row by row
  double peak = 0.0;
  std::vector<Point> centres;
};

// Samples the output of the network `key` at the middle of every grid cell,
// all cells in one GetPredictMany. It recomputes the weights from the hit
// counts, as the demo's maintenance has just done.
Field SampleOutput(const KovaApi& kova, const char* key, Square square,
                   int cols, int rows);

// One line of characters per row, darker to denser: ' ' to '@', each field
// scaled to its own peak.
std::vector<std::string> Shade(const Field& field);

// An image of the fields side by side, each cell one pixel on a colour scale
// from black through red to pale yellow, with the neuron centres as crosses.
struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
};
Image Paint(const std::vector<Field>& fields, Square square);
