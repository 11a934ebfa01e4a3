// A minimal PNG writer: 8-bit RGB, no compression, so that the demo needs no
// library beyond the standard one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
  uint8_t r, g, b;
};

// Writes width x height pixels, row by row from the top. Returns false when
// the file cannot be written.
bool WritePng(const std::string& path, int width, int height,
              const std::vector<Rgb>& pixels);
