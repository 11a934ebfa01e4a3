// Replays a script of calls on one network, one call per line, and prints
// every result with doubles as their IEEE bits, so that another host making
// the same calls can be compared with this one bit for bit.
//
//   create INPUT_SIZE OVERLAP THRESHOLD WEAK_LIMIT MAX_AGE   (first line)
//   train VALUE T X...        predict X...        gaussian I J
//   killolds NOW              delete I            sigma2 I | a I | w I
//   size | out | det | shrink | cw | wreset | aequal | killweaks | state
//
// X... must be INPUT_SIZE coordinates; other vectors give KOVA_BAD_ARGUMENT.
//
// Usage: kova_replay < SCRIPT
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bits.h"
#include "kova.h"

namespace {

const char key[] = "replay";

void Print(const std::string& command, int result) {
  std::printf("%s %d\n", command.c_str(), result);
}

void Print(const std::string& command, double result) {
  std::printf("%s %s\n", command.c_str(), HexBits(result).c_str());
}

std::vector<double> ReadVector(std::istringstream& in) {
  std::vector<double> x;
  for (std::string word; in >> word;)
    x.push_back(std::strtod(word.c_str(), nullptr));
  return x;
}

// Runs call on the vector the rest of the line holds, or refuses it, as the
// Python package does, when it has not exactly InputSize coordinates: the
// library would read past a shorter one.
template <typename Call>
double WithVector(std::istringstream& in, Call call) {
  const std::vector<double> x = ReadVector(in);
  if (x.size() != static_cast<std::size_t>(GetInputVectorSize(key)))
    return KOVA_BAD_ARGUMENT;
  return call(x.data());
}

// The staged input and every neuron, field by field.
void PrintState() {
  const int size = GetInputVectorSize(key);
  std::printf("state %d", SizeOfNet(key));
  for (int k = 0; k < size; ++k)
    std::printf(" %s", HexBits(GetXElement(key, k)).c_str());
  std::printf("\n");
  for (int i = 0; i < SizeOfNet(key); ++i) {
    std::printf("neuron %d", i);
    for (int k = 0; k < size; ++k)
      std::printf(" %s", HexBits(GetMuElement(key, i, k)).c_str());
    std::printf(" %s %d %s\n", HexBits(GetSigma2(key, i)).c_str(), GetA(key, i),
                HexBits(Getw(key, i)).c_str());
  }
}

// The commands that pass the key and the integers that follow on the line.
template <typename R, typename... Args>
struct Command {
  const char* name;
  R(KOVA_CALL* call)(const char*, Args...);
};

const Command<int> kCounts[] = {{"size", SizeOfNet}, {"shrink", Shrink},
                                {"cw", CW},          {"wreset", WReset},
                                {"aequal", AEqual},  {"killweaks", KillWeaks}};
const Command<double> kValues[] = {{"out", GetOut}, {"det", GetDet}};
const Command<int, int> kIndexedCounts[] = {
    {"killolds", KillOlds}, {"delete", DeleteNeuron}, {"a", GetA}};
const Command<double, int> kIndexedValues[] = {{"sigma2", GetSigma2},
                                               {"w", Getw}};
const Command<double, int, int> kPairs[] = {{"gaussian", GetGaussian}};

// Runs command if the table has it and its arguments can be read; returns
// whether it ran.
template <typename R, typename... Args, std::size_t N>
bool RunFrom(const Command<R, Args...> (&table)[N], const std::string& command,
             std::istringstream& in) {
  for (const Command<R, Args...>& c : table) {
    if (command != c.name) continue;
    std::tuple<Args...> args;
    std::apply([&in](auto&... a) { ((in >> a), ...); }, args);
    if (in.fail()) return false;
    Print(command,
          std::apply([&c](auto... a) { return c.call(key, a...); }, args));
    return true;
  }
  return false;
}

// Runs one line; returns false when the network could not be created.
bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "create") {
    int size = 0, maxAge = 0;
    std::string overlap, threshold, weakLimit;
    in >> size >> overlap >> threshold >> weakLimit >> maxAge;
    const double result =
        CreateNet(key, size, std::strtod(overlap.c_str(), nullptr),
                  std::strtod(threshold.c_str(), nullptr),
                  std::strtod(weakLimit.c_str(), nullptr), maxAge);
    Print(command, result);
    return result > 0.0;
  }
  if (command == "train") {
    int value = 0, t = 0;
    in >> value >> t;
    Print(command, WithVector(in, [&](const double* x) {
            return TrainNet(key, x, value, t);
          }));
  } else if (command == "predict") {
    Print(command, WithVector(in, [](const double* x) {
            return GetPredict(key, x, 0);
          }));
  } else if (command == "state") {
    PrintState();
  } else if (!RunFrom(kCounts, command, in) && !RunFrom(kValues, command, in) &&
             !RunFrom(kIndexedCounts, command, in) &&
             !RunFrom(kIndexedValues, command, in) &&
             !RunFrom(kPairs, command, in)) {
    std::printf("unknown command: %s\n", line.c_str());
  }
  return true;
}

}  // namespace

int main() {
  for (std::string line; std::getline(std::cin, line);) {
    if (!Run(line)) break;
  }
  return 0;
}
