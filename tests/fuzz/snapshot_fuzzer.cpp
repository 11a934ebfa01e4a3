// libFuzzer target for snapshots. The first byte of an input chooses what the
// rest is:
//  - even: bytes for LoadNet, however damaged. They must be refused with their
//    code, changing nothing, exactly when the second implementation of the
//    format refuses them; bytes that are accepted must save again to the same
//    bytes and answer every call as that implementation does;
//  - odd: a program (program.h) that creates and trains a network, which is
//    then saved and restored under another key; the rest of the program
//    drives both, which must give the same bits and the same snapshots.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bits.h"
#include "kova.h"
#include "observed_state.h"
#include "program.h"
#include "reference/reference.h"
#include "reference/snapshot_format.h"
#include "shadow.h"

namespace {

char keyText[3][2] = {"o", "t", "k"};
char* const original = keyText[0];
char* const twin = keyText[1];
char* const bystander = keyText[2];

bool Is(double a, double b) { return SameBits(a, b); }

void DestroyAll() {
  while (GetNetsNumber() > 0) DestroyNet(NetName(0));
  while (reference::GetNetsNumber() > 0) {
    reference::DestroyNet(reference::NetName(0));
  }
}

// A network the load must leave alone, in both implementations.
void CreateBystander() {
  const double x[2] = {1.0, -2.0};
  CreateNet(bystander, 2, 0.5, 0.5, 0.1, 10);
  TrainNet(bystander, x, 3, 4);
  reference::CreateNet(bystander, 2, 0.5, 0.5, 0.1, 10);
  reference::TrainNet(bystander, x, 3, 4);
}

std::vector<char> ReferenceSave(const char* key) {
  std::vector<char> bytes(
      static_cast<std::size_t>(reference::SaveNet(key, nullptr, 0)));
  reference::SaveNet(key, bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

// The same calls on the library's and the reference's restored network.
void CheckRestoredAnswers(const char* key) {
  const int inputs = GetInputVectorSize(key);
  std::vector<double> x(static_cast<std::size_t>(inputs));
  for (int k = 0; k < inputs; ++k) x[k] = GetXElement(key, k);
  Check(Is(GetOut(key), reference::GetOut(key)), "GetOut");
  Check(Is(GetDet(key), reference::GetDet(key)), "GetDet");
  Check(Is(TrainNet(key, x.data(), 1, 5),
           reference::TrainNet(key, x.data(), 1, 5)),
        "TrainNet at the staged input");
  Check(Shrink(key) == reference::Shrink(key), "Shrink");
  Check(
      Is(GetPredict(key, x.data(), 0), reference::GetPredict(key, x.data(), 0)),
      "GetPredict");
  Check(KillWeaks(key) == reference::KillWeaks(key), "KillWeaks");
  Check(observed::Save(key) == ReferenceSave(key), "snapshots after the calls");
}

void LoadBytes(const std::uint8_t* data, std::size_t size) {
  CreateBystander();
  // Copied into storage of exactly this size, so that AddressSanitizer sees
  // a read past it.
  const std::vector<char> bytes(data, data + size);
  const int n = static_cast<int>(bytes.size());
  const observed::Registry before = observed::ReadRegistry();
  const double result = LoadNet(twin, bytes.data(), n);
  Check(Is(result, reference::LoadNet(twin, bytes.data(), n)),
        "the two implementations of the format disagree");
  if (result < 0) {
    Check(result == KOVA_BAD_ARGUMENT || result == KOVA_NEWER_VERSION,
          "LoadNet refusal code");
    Check(observed::Difference(observed::ReadRegistry(), before).empty(),
          "a refused snapshot changed the registry");
    return;
  }
  Check(result == 2.0, "LoadNet count");
  // A snapshot of an older version saves again in the current one, as the
  // second implementation writes it.
  Check(observed::Save(twin) == (bytes[4] == 1 ? ReferenceSave(twin) : bytes),
        "restored network saves other bytes");
  CheckRestoredAnswers(twin);
}

// Everything the calls read or change, on both networks.
class Twins {
 public:
  explicit Twins(Program& p) : p_(p) {}

  bool Create() {
    const int inputs = 1 + static_cast<int>(p_.Choose(KOVA_MAX_INPUTS));
    const double overlap = p_.Parameter(), threshold = p_.Parameter(),
                 weak = p_.Parameter();
    const int maxAge = p_.Int();
    inputs_ = inputs;
    return CreateNet(original, inputs, overlap, threshold, weak, maxAge) > 0;
  }

  void Restore(char* from, char* to) {
    const std::vector<char> bytes = observed::Save(from);
    DestroyNet(to);
    Check(LoadNet(to, bytes.data(), static_cast<int>(bytes.size())) > 0,
          "LoadNet of a saved network");
  }

  void Step() {
    std::vector<double> x(static_cast<std::size_t>(inputs_));
    for (double& v : x) v = p_.Coordinate();
    const int size = SizeOfNet(original);
    const int i = p_.Index(size), j = p_.Index(size);
    const int n = p_.Int();
    const std::size_t op = p_.Choose(12);
    if (op == 11) {
      Restore(p_.Choose(2) == 0 ? original : twin,
              p_.Choose(2) == 0 ? original : twin);
      return;
    }
    auto call = [&](const char* key) -> double {
      switch (op) {
        case 0:
          return TrainNet(key, x.data(), n, n);
        case 1:
          return GetPredict(key, x.data(), 0);
        case 2:
          return GetGaussian(key, i, j);
        case 3:
          return Shrink(key);
        case 4:
          return CW(key);
        case 5:
          return WReset(key);
        case 6:
          return AEqual(key);
        case 7:
          return KillWeaks(key);
        case 8:
          return KillOlds(key, n);
        case 9:
          return DeleteNeuron(key, i);
        default:
          return GetOut(key) + GetDet(key);
      }
    };
    Check(Is(call(original), call(twin)), "the twins answer differently");
    Check(observed::Save(original) == observed::Save(twin),
          "the twins' snapshots differ");
  }

 private:
  Program& p_;
  int inputs_ = 1;
};

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  Program p(data, size);
  Twins twins(p);
  if (!twins.Create()) return;
  twins.Restore(original, twin);
  while (!p.Done()) twins.Step();
}

}  // namespace

// The networks run with the spatial index forced on: they stay small, where
// the library would scan, and the index's upkeep through every call is what
// is to be fuzzed. An explicit KOVA_INDEX in the environment is kept.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  setenv("KOVA_INDEX", "on", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    LoadBytes(data + 1, size - 1);
  } else {
    RoundTrip(data + 1, size - 1);
  }
  DestroyAll();
  return 0;
}
