/*
 * Parses a t,x,y file into samples, header first, stopping at the first line that does not parse.
 */
#include "stream.h"

#include <cstdio>
#include <fstream>

bool ReadStream(const std::string& path, std::vector<Sample>& samples,
                std::string& error) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line) || line != "t,x,y") {
    error = "cannot read " + path + " as a t,x,y stream";
    return false;
  }
  for (int number = 2; std::getline(in, line); ++number) {
    Sample s{};
    if (std::sscanf(line.c_str(), "%d,%lf,%lf", &s.t, &s.x[0], &s.x[1]) != 3) {
      error = path + ":" + std::to_string(number) + ": not t,x,y";
      return false;
    }
    samples.push_back(s);
  }
  return true;
}
