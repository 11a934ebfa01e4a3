// Runs a test program with the instruction set named on the command line
// forced (KOVA_ISA), or refuses, with a message and exit code 77 (which the
// tests report as skipped), when this build or processor lacks the set: a
// forced set that is missing would silently run another.
// Usage: kova_run_with_isa SET PROGRAM [ARGUMENT...]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kernels/kernels.h"

namespace {
constexpr int kRefused = 77;
}  // namespace

int main(int argc, char** argv) {
  kova::InstructionSet set;
  if (argc < 3 || !kova::InstructionSetNamed(argv[1], set)) {
    std::fprintf(stderr,
                 "usage: kova_run_with_isa SET PROGRAM [ARGUMENT...]\n");
    std::fprintf(stderr, "SET is one of:");
    for (const kova::NamedInstructionSet& named : kova::kInstructionSets) {
      std::fprintf(stderr, " %s", named.name);
    }
    std::fprintf(stderr, "\n");
    return 2;
  }
  if (kova::KernelsFor(set) == nullptr) {
    std::fprintf(stderr,
                 "KOVA_ISA=%s refused: this build or processor lacks the "
                 "instruction set, so the test is not run\n",
                 argv[1]);
    return kRefused;
  }
  if (setenv("KOVA_ISA", argv[1], 1) != 0) return 2;
  execvp(argv[2], argv + 2);
  std::perror(argv[2]);
  return 2;
}
