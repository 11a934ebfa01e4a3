// Reads a fuzzer input as the arguments of a program of entry-point calls.
// Every choice takes bytes from the front, and an input that has run out
// reads as zeros, so every input is a valid program.
#pragma once

#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "bits.h"
#include "kova.h"

class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  bool Done() const { return pos_ >= size_; }
  std::uint8_t Byte() { return Done() ? 0 : data_[pos_++]; }

  // One of n alternatives, 0 to n - 1.
  std::size_t Choose(std::size_t n) { return Byte() % n; }

  template <typename T, std::size_t N>
  T OneOf(const T (&table)[N]) {
    return table[Choose(N)];
  }

  // Any bit pattern of T.
  template <typename T>
  T Raw() {
    unsigned char bytes[sizeof(T)];
    for (unsigned char& b : bytes) b = Byte();
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  // A time stamp, MaxAge, value or index: the edges of the 32-bit range,
  // small numbers, or any.
  int Int() {
    static const int kEdges[] = {
        0, 1, -1, 2, 10, 100, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
    switch (Choose(3)) {
      case 0:
        return OneOf(kEdges);
      case 1:
        return Raw<int>();
      default:
        return static_cast<int>(Byte()) - 128;
    }
  }

  // Mostly small input sizes, sometimes the bounds and beyond them.
  int InputSize() {
    static const int kEdges[] = {
        KOVA_MAX_INPUTS, KOVA_MAX_INPUTS + 1, 0, -1, INT_MIN, INT_MAX};
    return Choose(4) == 0 ? OneOf(kEdges) : 1 + static_cast<int>(Choose(4));
  }

  // Overlap, Threshold or WeakLimit: values inside and at the edges of their
  // meaningful ranges, non-finite values, or any.
  double Parameter() {
    static const double kValues[] = {
        kNaN,  kInf,      -kInf,      0.0,     -0.0, 1.0,  0.5, 0.1,    0.9,
        0.999, kBelowOne, kDenormMin, DBL_MIN, 1.5,  -0.5, 2.0, 1e-300, 0.05};
    switch (Choose(3)) {
      case 0:
        return OneOf(kValues);
      case 1:
        return Raw<double>();
      default:
        return Byte() / 256.0;
    }
  }

  // A coordinate: mostly on a coarse grid so that points repeat, sometimes
  // non-finite, huge, tiny or subnormal, sometimes any bit pattern.
  double Coordinate() {
    static const double kValues[] = {kNaN,        kInf,    -kInf,    DBL_MAX,
                                     -DBL_MAX,    DBL_MIN, -DBL_MIN, kDenormMin,
                                     -kDenormMin, 0.0,     -0.0,     1e300,
                                     -1e300,      1e-300,  1e154,    1e-160};
    switch (Choose(4)) {
      case 0:
        return OneOf(kValues);
      case 1:
        return Raw<double>();
      default:
        return (static_cast<int>(Byte()) - 128) * 0.5;
    }
  }

  // A neuron or coordinate index around the valid range 0 to count - 1.
  int Index(int count) {
    const int edges[] = {-1, 0, count - 1, count, count + 1, INT_MIN, INT_MAX};
    return Choose(2) == 0 ? OneOf(edges)
                          : static_cast<int>(Byte()) % (count + 2);
  }

 private:
  static constexpr double kDenormMin =
      std::numeric_limits<double>::denorm_min();
  static constexpr double kBelowOne = 1.0 - DBL_EPSILON / 2;

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};
