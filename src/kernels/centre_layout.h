// Where a neuron's centre coordinates live in a network's centre table.
//
// Neurons are stored in groups of kLanes. A group holds coordinate 0 of its
// kLanes neurons, then coordinate 1, and so on, so that one vector load reads
// the same coordinate of every neuron in the group and the distance loops run
// across neurons, each neuron's sum still taken over k in increasing order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kova {

constexpr int32_t kLanes = 4;

// Groups needed for n neurons.
constexpr std::size_t GroupCount(int32_t n) noexcept {
  return (static_cast<std::size_t>(n) + kLanes - 1) / kLanes;
}

// Doubles one group of centres takes.
constexpr std::size_t GroupSize(int32_t inputSize) noexcept {
  return static_cast<std::size_t>(kLanes) * static_cast<std::size_t>(inputSize);
}

// Position of coordinate 0 of neuron i; coordinate k is kLanes * k further.
constexpr std::size_t CentreOffset(int32_t i, int32_t inputSize) noexcept {
  return (static_cast<std::size_t>(i) / kLanes) * GroupSize(inputSize) +
         static_cast<std::size_t>(i) % kLanes;
}

}  // namespace kova
