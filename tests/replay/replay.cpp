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
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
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

// Runs one line; returns false when the network could not be created.
bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  int i = 0, j = 0;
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
  } else if (command == "gaussian" && in >> i >> j) {
    Print(command, GetGaussian(key, i, j));
  } else if (command == "killolds" && in >> i) {
    Print(command, KillOlds(key, i));
  } else if (command == "delete" && in >> i) {
    Print(command, DeleteNeuron(key, i));
  } else if (command == "sigma2" && in >> i) {
    Print(command, GetSigma2(key, i));
  } else if (command == "a" && in >> i) {
    Print(command, GetA(key, i));
  } else if (command == "w" && in >> i) {
    Print(command, Getw(key, i));
  } else if (command == "size") {
    Print(command, SizeOfNet(key));
  } else if (command == "out") {
    Print(command, GetOut(key));
  } else if (command == "det") {
    Print(command, GetDet(key));
  } else if (command == "shrink") {
    Print(command, Shrink(key));
  } else if (command == "cw") {
    Print(command, CW(key));
  } else if (command == "wreset") {
    Print(command, WReset(key));
  } else if (command == "aequal") {
    Print(command, AEqual(key));
  } else if (command == "killweaks") {
    Print(command, KillWeaks(key));
  } else if (command == "state") {
    PrintState();
  } else {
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
