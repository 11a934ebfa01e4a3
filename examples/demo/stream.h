// The demo's data set: a stream of time-stamped two-dimensional points.
#pragma once

#include <string>
#include <vector>

struct Sample {
  int t;
  double x[2];
};

// Reads a CSV file with the header line "t,x,y" and one sample per line.
// Returns false and says why in `error` when the file cannot be read.
bool ReadStream(const std::string& path, std::vector<Sample>& samples,
                std::string& error);
