// A Windows host using the library the way such hosts do, built for 32-bit or
// 64-bit Windows: it loads KOVA.dll at run time, finds every entry point by its
// exported name and calls it through a pointer of the Windows API calling
// convention (__stdcall on 32 bits, where the callee removes its arguments;
// the one x64 convention on 64 bits). The signatures are spelled out here
// rather than taken from kova.h, so that a wrong convention in the header
// cannot hide a wrong one in the DLL. On 32 bits every call also checks that
// the stack pointer is back where it was. The checks run many rounds, so that
// a mismatch that corrupts the stack slowly cannot pass either.
//
// Prints each failure and a closing "N passed, M failed"; exits 1 on failure.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "bits.h"
#include "create_refusals.h"
#include "kova.h"

namespace {

// Each round has to leave the registry empty, because the next one begins by checking that it is.
constexpr int kRounds = 100;

// These counters are plain ints: the one extra thread that calls through a Stdcall runs while the
// main thread waits for it.
int passed = 0;
int failed = 0;
// Calls after which the stack pointer had moved. It stays 0 on 64 bits, where StackPointer() is a
// constant.
int stackFaults = 0;

void Check(bool ok, const char* what, double got = 0.0) {
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  // Only the first 50 failures are printed, since one fault can repeat in every round; the count
  // goes on and decides the exit code.
  if (failed <= 50) std::printf("FAIL: %s (got %.17g)\n", what, got);
}

// Exact comparison, with one exception: an expected NaN accepts any NaN, because NaN == NaN is
// false and the coordinate getters answer NaN on a bad index or key.
void CheckEq(double got, double expected, const char* what) {
  Check(std::isnan(expected) ? std::isnan(got) : got == expected, what, got);
}

// A callee that removes its arguments and one that leaves them differ only on
// 32 bits; on 64 bits the caller always removes them.
#if defined(__i386__)
constexpr bool kCalleeRemovesArguments = true;
// Inlined by force, so that it reads the stack pointer of the function that asks and not that of a
// frame of its own. The volatile asm with its memory clobber keeps the compiler from merging the
// two reads around a call.
inline __attribute__((always_inline)) uintptr_t StackPointer() {
  uintptr_t sp;
  asm volatile("mov %%esp, %0" : "=r"(sp) : : "memory");
  return sp;
}
#else
constexpr bool kCalleeRemovesArguments = false;
inline uintptr_t StackPointer() { return 0; }
#endif

// DeleteNeuron's name for a 32-bit MSVC host, which the 64-bit DLL exports
// too, and its name for a 64-bit MSVC host.
constexpr const char* kDeleteNeuron32 = "?DeleteNeuron@@YGHPADH@Z";
// In these decorated names YG marks __stdcall and YA the C convention, while PAD is a char pointer
// and PEAD a 64-bit one. The names therefore differ although both describe an int function of a
// char pointer and an int.
constexpr const char* kDeleteNeuron64 = "?DeleteNeuron@@YAHPEADH@Z";

// Declared without a body, so that only a function type, matched by the specialization below, can
// be used as Signature.
template <typename Signature>
class Stdcall;

// An entry point found by name, called through a __stdcall pointer.
template <typename R, typename... Args>
class Stdcall<R(Args...)> {
 public:
  using Pointer = R(WINAPI*)(Args...);

  Stdcall() = default;
  explicit Stdcall(Pointer fn) : fn_(fn) {}

  // Returns false and leaves a null pointer when the DLL lacks the name; such an entry must not be
  // called. The cast goes through void (*)() because GCC's warning on casts between function types
  // exempts that type.
  bool Resolve(HMODULE lib, const char* name) {
    fn_ = reinterpret_cast<Pointer>(
        reinterpret_cast<void (*)()>(GetProcAddress(lib, name)));
    return fn_ != nullptr;
  }

  // The dynamic allocation makes the compiler restore the stack pointer from
  // the frame pointer on return, so a callee that leaves its arguments on the
  // stack is counted here instead of crashing the host.
  __attribute__((noipa)) R operator()(Args... args) const {
    // The write through a volatile pointer keeps the allocation from being optimized away. noipa
    // keeps this function out of its callers, so that each call has a frame of its own to restore.
    volatile char* frame = static_cast<volatile char*>(__builtin_alloca(16));
    frame[0] = 0;
    // Read after the allocation, so that only the call itself can make the two readings differ. A
    // callee that leaves one int behind on 32 bits makes them differ by 4 bytes.
    const uintptr_t before = StackPointer();
    const R result = fn_(args...);
    if (StackPointer() != before) ++stackFaults;
    return result;
  }

 private:
  Pointer fn_ = nullptr;
};

// One callable for each entry point, all null until Resolve fills them. The types are written by
// hand and nothing compares them with the header, so a changed signature has to be changed here
// too.
struct Kova {
  Stdcall<double(const char*, int, double, double, double, int)> CreateNet;
  Stdcall<int(const char*)> DestroyNet;
  Stdcall<int()> GetNetsNumber;
  Stdcall<const char*(int)> NetName;
  Stdcall<int(const char*)> NetNumber;
  Stdcall<int(const char*)> SizeOfNet;
  Stdcall<int(const char*)> GetInputVectorSize;
  Stdcall<double(const char*, int)> GetSigma2;
  Stdcall<double(const char*, int, int)> GetMuElement;
  Stdcall<double(const char*, int)> GetXElement;
  Stdcall<int(const char*, int)> GetA;
  Stdcall<double(const char*, int)> Getw;
  Stdcall<double(const char*, const double*, int, int)> TrainNet;
  Stdcall<int(const char*)> Shrink;
  Stdcall<double(const char*, int, int)> GetGaussian;
  Stdcall<double(const char*, const double*, int)> GetPredict;
  Stdcall<double(const char*)> GetOut;
  Stdcall<double(const char*)> GetDet;
  Stdcall<int(const char*)> CW;
  Stdcall<int(const char*)> WReset;
  Stdcall<int(const char*)> AEqual;
  Stdcall<int(const char*)> KillWeaks;
  Stdcall<int(const char*, int)> KillOlds;
  Stdcall<int(const char*, int)> DeleteNeuron;
  // The arguments are the key, the rows laid end to end, the number of rows, one value and one
  // time for each row, and the array for the results.
  Stdcall<int(const char*, const double*, int, const int*, const int*, double*)>
      TrainNetMany;
  Stdcall<int(const char*, const double*, int, double*)> GetPredictMany;
  // Takes the key, a buffer and its capacity in bytes, and gives the size of the snapshot. A null
  // buffer with capacity 0 just asks for that size.
  Stdcall<int(const char*, char*, int)> SaveNet;
  Stdcall<double(const char*, const char*, int)> LoadNet;
  Stdcall<int(const char*, const double*, double*)> GetLogPredict;
  Stdcall<int(const char*, const double*, int, double*)> GetLogPredictMany;
};

// Resolves every entry point by its exported name; false if one is missing.
bool Resolve(HMODULE lib, Kova& k) {
  // The search goes on after a missing name, so that one run reports every entry point that is
  // absent.
  bool all = true;
  auto find = [&](auto& entry, const char* name) {
    const bool found = entry.Resolve(lib, name);
    Check(found, name);
    all = all && found;
  };
  find(k.CreateNet, "CreateNet");
  find(k.DestroyNet, "DestroyNet");
  find(k.GetNetsNumber, "GetNetsNumber");
  find(k.NetName, "NetName");
  find(k.NetNumber, "NetNumber");
  find(k.SizeOfNet, "SizeOfNet");
  find(k.GetInputVectorSize, "GetInputVectorSize");
  find(k.GetSigma2, "GetSigma2");
  find(k.GetMuElement, "GetMuElement");
  find(k.GetXElement, "GetXElement");
  find(k.GetA, "GetA");
  find(k.Getw, "Getw");
  find(k.TrainNet, "TrainNet");
  find(k.Shrink, "Shrink");
  find(k.GetGaussian, "GetGaussian");
  find(k.GetPredict, "GetPredict");
  find(k.GetOut, "GetOut");
  find(k.GetDet, "GetDet");
  find(k.CW, "CW");
  find(k.WReset, "WReset");
  find(k.AEqual, "AEqual");
  find(k.KillWeaks, "KillWeaks");
  find(k.KillOlds, "KillOlds");
  find(k.DeleteNeuron, kDeleteNeuron32);
  find(k.TrainNetMany, "TrainNetMany");
  find(k.GetPredictMany, "GetPredictMany");
  find(k.SaveNet, "SaveNet");
  find(k.LoadNet, "LoadNet");
  find(k.GetLogPredict, "GetLogPredict");
  find(k.GetLogPredictMany, "GetLogPredictMany");
  return all;
}

// The keys are static arrays because their addresses matter: NetName is expected to hand back the
// very pointer that was given to CreateNet, and the checks compare pointers, not text.
char keyA[] = "a";
char keyB[] = "b";
char keyC[] = "c";

// A point near one of two cluster centres, and from t = 151 on also near a
// third; from integer arithmetic only.
void Sample(int t, double x[2]) {
  const double centre =
      (t > 150 && t % 3 == 0) ? 10.0 : (t % 2 == 0 ? 3.0 : -3.0);
  x[0] = centre + ((t * 37) % 101 - 50) / 100.0;
  x[1] = 1.0 + ((t * 53) % 89 - 44) / 100.0;
}

// The number after @ is the size of the arguments in bytes on 32 bits: 8 for a pointer and an int,
// 36 for CreateNet with a pointer, two ints and three doubles. Finding such a name would mean that
// the export names had kept their __stdcall decoration.
void NamesOtherThanTheExportedOnesAreAbsent(HMODULE lib) {
  for (const char* name : {"DeleteNeuron", "_DeleteNeuron@8", "DeleteNeuron@8",
                           "CreateNet@36", "_CreateNet@36", "DllMain"}) {
    Check(GetProcAddress(lib, name) == nullptr, name);
  }
  const FARPROC deleteNeuron64 = GetProcAddress(lib, kDeleteNeuron64);
  if (sizeof(void*) == 8) {
    Check(deleteNeuron64 != nullptr &&
              deleteNeuron64 == GetProcAddress(lib, kDeleteNeuron32),
          "both names of DeleteNeuron give one address");
  } else {
    Check(deleteNeuron64 == nullptr, kDeleteNeuron64);
  }
}

// Runs first in each round, so a network left over from the round before is caught here. The code
// for a key that is not there depends on the call: NetNumber, DestroyNet, DeleteNeuron and
// SizeOfNet are each compared with a constant of their own.
void EmptyRegistry(Kova& k) {
  CheckEq(k.GetNetsNumber(), 0, "GetNetsNumber on an empty registry");
  Check(k.NetName(0) == nullptr, "NetName(0) on an empty registry");
  CheckEq(k.NetNumber(keyA), KOVA_NOT_FOUND, "NetNumber on an empty registry");
  CheckEq(k.DestroyNet(keyA), KOVA_DESTROY_UNKNOWN,
          "DestroyNet on an empty registry");
  CheckEq(k.DeleteNeuron(keyA, 0), KOVA_EMPTY_REGISTRY,
          "DeleteNeuron on an empty registry");
  CheckEq(k.SizeOfNet(keyA), KOVA_UNKNOWN_KEY,
          "SizeOfNet on an empty registry");
}

void CreateRefusesParametersThatBreakTheModel(Kova& k) {
  // Every row reuses keyA, and the count afterwards has to be 0, so a refused network that was
  // registered after all cannot go unnoticed.
  for (const CreateRefusal& r : kCreateRefusals) {
    CheckEq(
        k.CreateNet(keyA, r.inputSize, r.overlap, r.threshold, r.weakLimit, 10),
        r.expected, r.what);
  }
  CheckEq(k.GetNetsNumber(), 0, "refused networks are not registered");
}

// With one network registered, every entry point given another key answers
// with its code and touches nothing.
void UnknownKeyGivesItsCode(Kova& k) {
  // CreateNet returns the number of networks now registered, as a double, so the first one gives
  // 1.
  CheckEq(k.CreateNet(keyA, 2, 0.5, 0.5, 0.0, 100), 1.0, "CreateNet first");
  const double x[2] = {1.0, 2.0};
  CheckEq(k.TrainNet(keyA, x, 0, 1), KOVA_INITIAL_SIGMA2, "first TrainNet");
  // The calls return int or double; std::function<double()> widens both, so that one table and one
  // loop can serve them all.
  struct Call {
    const char* what;
    std::function<double()> call;
    double expected;
  };
  const char* key = keyB;
  // Many of these calls also pass null pointers, a row count of -1 or bad indices. The expected
  // code is still that of the unknown key, so the key has to be looked up before any other
  // argument is judged or read.
  const Call calls[] = {
      {"DestroyNet", [&] { return k.DestroyNet(key); }, KOVA_DESTROY_UNKNOWN},
      {"NetNumber", [&] { return k.NetNumber(key); }, KOVA_NOT_FOUND},
      {"SizeOfNet", [&] { return k.SizeOfNet(key); }, KOVA_UNKNOWN_KEY},
      {"GetInputVectorSize", [&] { return k.GetInputVectorSize(key); },
       KOVA_UNKNOWN_KEY},
      {"GetSigma2", [&] { return k.GetSigma2(key, 0); }, KOVA_UNKNOWN_KEY},
      {"GetMuElement", [&] { return k.GetMuElement(key, 0, 0); }, kNaN},
      {"GetXElement", [&] { return k.GetXElement(key, 0); }, kNaN},
      {"GetA", [&] { return k.GetA(key, 0); }, KOVA_UNKNOWN_KEY},
      {"Getw", [&] { return k.Getw(key, 0); }, KOVA_UNKNOWN_KEY},
      {"TrainNet", [&] { return k.TrainNet(key, nullptr, 0, 1); },
       KOVA_UNKNOWN_KEY},
      {"Shrink", [&] { return k.Shrink(key); }, KOVA_UNKNOWN_KEY},
      {"GetGaussian", [&] { return k.GetGaussian(key, -1, 5); },
       KOVA_UNKNOWN_KEY},
      {"GetPredict", [&] { return k.GetPredict(key, x, 0); }, KOVA_UNKNOWN_KEY},
      {"GetOut", [&] { return k.GetOut(key); }, KOVA_UNKNOWN_KEY},
      {"GetDet", [&] { return k.GetDet(key); }, KOVA_UNKNOWN_KEY},
      {"CW", [&] { return k.CW(key); }, KOVA_UNKNOWN_KEY},
      {"WReset", [&] { return k.WReset(key); }, KOVA_UNKNOWN_KEY},
      {"AEqual", [&] { return k.AEqual(key); }, KOVA_UNKNOWN_KEY},
      {"KillWeaks", [&] { return k.KillWeaks(key); }, KOVA_UNKNOWN_KEY},
      {"KillOlds", [&] { return k.KillOlds(key, 5); }, KOVA_UNKNOWN_KEY},
      {"DeleteNeuron", [&] { return k.DeleteNeuron(key, 0); },
       KOVA_UNKNOWN_KEY},
      {"TrainNetMany",
       [&] {
         return k.TrainNetMany(key, nullptr, -1, nullptr, nullptr, nullptr);
       },
       KOVA_UNKNOWN_KEY},
      {"GetPredictMany",
       [&] { return k.GetPredictMany(key, nullptr, -1, nullptr); },
       KOVA_UNKNOWN_KEY},
      {"GetLogPredict", [&] { return k.GetLogPredict(key, nullptr, nullptr); },
       KOVA_UNKNOWN_KEY},
      {"GetLogPredictMany",
       [&] { return k.GetLogPredictMany(key, nullptr, -1, nullptr); },
       KOVA_UNKNOWN_KEY},
  };
  for (const Call& c : calls) CheckEq(c.call(), c.expected, c.what);
  CheckEq(k.SizeOfNet(keyA), 1, "the registered network is untouched");
  CheckEq(k.GetA(keyA, 0), 1, "its hit count is untouched");
  // DestroyNet returns how many networks remain, hence 0 for the last one.
  CheckEq(k.DestroyNet(keyA), 0, "DestroyNet of the last network");
}

// A network trained on two clusters, maintained, asked and pruned.
void TrainPredictPrune(Kova& k) {
  CheckEq(k.CreateNet(keyA, 2, 0.5, 0.9, 0.05, 150), 1.0, "CreateNet");
  CheckEq(k.CreateNet(keyB, 1, 0.5, 0.6, 0.05, 150), 2.0, "second CreateNet");
  Check(k.NetName(1) == keyB, "NetName(1) is the second key");
  CheckEq(k.NetNumber(keyB), 1, "NetNumber of the second key");
  CheckEq(k.GetInputVectorSize(keyA), 2, "GetInputVectorSize");
  double x[2];
  const int trains = 300;
  for (int t = 1; t <= trains; ++t) {
    Sample(t, x);
    // The third argument is the value and the fourth the time, which KillOlds later uses as the
    // neuron's birth.
    const double r = k.TrainNet(keyA, x, t % 5, t);
    if (t == 1) CheckEq(r, KOVA_INITIAL_SIGMA2, "first TrainNet grows");
    // Holds for both outcomes, since a new neuron's width and a winner's activation are each
    // truncated before they are returned.
    Check(r >= 0.0 && r == std::trunc(r), "TrainNet gives a whole number", r);
  }
  const int n = k.SizeOfNet(keyA);
  Check(n >= 2 && n < trains, "the clusters grew a few neurons", n);
  // x still holds the sample of t = 300, so this has to come before Sample(1, x) overwrites it.
  CheckEq(k.GetXElement(keyA, 0), x[0], "X holds the last input");
  Sample(1, x);
  CheckEq(k.GetMuElement(keyA, 0, 1), x[1],
          "Mu of neuron 0 is the first input");
  // A new neuron starts with one hit and an absorbed input adds one, so the hits add up to the
  // number of inputs. That holds only while no neuron has been removed.
  int hits = 0;
  for (int i = 0; i < n; ++i) hits += k.GetA(keyA, i);
  CheckEq(hits, trains, "every input counted one hit");

  CheckEq(k.Shrink(keyA), KOVA_OK, "Shrink");
  // CW derives the weights from the hit counts, so it has to run before the weights are read and
  // before the predictions and KillWeaks below.
  CheckEq(k.CW(keyA), KOVA_OK, "CW");
  double det = 1.0;
  double weights = 0.0;
  for (int i = 0; i < n; ++i) {
    const double s = k.GetSigma2(keyA, i);
    Check(s > 0.0 && s <= KOVA_INITIAL_SIGMA2, "width within (0, 50]", s);
    // Multiplied in index order because GetDet is compared exactly, and another order could round
    // differently.
    det *= s;
    weights += k.Getw(keyA, i);
    CheckEq(k.GetGaussian(keyA, i, i), 1.0, "a neuron at its own centre");
  }
  CheckEq(k.GetDet(keyA), det, "GetDet is the product of the widths");
  Check(std::fabs(weights - 1.0) < 1e-12, "weights sum to 1", weights);

  // The first point lies on a cluster. The second is about 20 and 21 away from the third cluster,
  // so even at the largest width of 50 the output is near exp(-8.4), or 0.0002.
  const double centre[2] = {3.0, 1.0};
  const double distant[2] = {30.0, -20.0};
  const double atCluster = k.GetPredict(keyA, centre, 0);
  Check(atCluster > 0.0 && atCluster < 1.0, "output at a cluster", atCluster);
  CheckEq(k.GetOut(keyA), atCluster, "GetOut at the staged point");
  const double atFar = k.GetPredict(keyA, distant, 0);
  Check(atFar < atCluster, "output far away is lower", atFar);

  // The two values just outside the valid range 0 to n - 1.
  for (int i : {-1, n}) {
    CheckEq(k.GetSigma2(keyA, i), KOVA_BAD_INDEX, "GetSigma2 bad index");
    CheckEq(k.GetA(keyA, i), KOVA_BAD_INDEX, "GetA bad index");
    CheckEq(k.Getw(keyA, i), KOVA_BAD_INDEX, "Getw bad index");
    CheckEq(k.GetGaussian(keyA, i, 0), KOVA_BAD_INDEX, "GetGaussian bad index");
    CheckEq(k.GetMuElement(keyA, i, 0), kNaN, "GetMuElement bad index");
    CheckEq(k.DeleteNeuron(keyA, i), KOVA_BAD_INDEX, "DeleteNeuron bad index");
  }
  CheckEq(k.GetXElement(keyA, 2), kNaN, "GetXElement bad coordinate");

  // The argument is the current time, and neurons born before that time minus the network's age
  // limit of 150 are removed. Time 0 gives -150, which no birth precedes; time 200 gives 50, which
  // removes neuron 0, born at 1, and keeps those of the third cluster, first sampled at t = 153.
  CheckEq(k.KillOlds(keyA, 0), KOVA_OK, "KillOlds(0)");
  CheckEq(k.SizeOfNet(keyA), n, "KillOlds(0) removes nothing");
  CheckEq(k.KillOlds(keyA, 200), KOVA_OK, "KillOlds(200)");
  const int young = k.SizeOfNet(keyA);
  Check(young > 0 && young < n, "KillOlds removes neurons born before 50",
        young);
  CheckEq(k.KillWeaks(keyA), KOVA_OK, "KillWeaks");
  // Read again because KillWeaks may have removed neurons; the limit 0.05 is the one passed to
  // CreateNet.
  const int strong = k.SizeOfNet(keyA);
  for (int i = 0; i < strong; ++i) {
    Check(k.Getw(keyA, i) >= 0.05, "KillWeaks keeps strong neurons");
  }
  CheckEq(k.DeleteNeuron(keyA, 0), strong - 1, "DeleteNeuron gives the count");
  // Removing the first network shifts the later ones down, so an index from NetNumber is good only
  // until the next DestroyNet.
  CheckEq(k.DestroyNet(keyA), 1, "DestroyNet leaves the other network");
  Check(k.NetName(0) == keyB, "the other network moved to index 0");
  CheckEq(k.DestroyNet(keyB), 0, "DestroyNet of the last network");
}

void NetworkWithoutNeurons(Kova& k) {
  CheckEq(k.CreateNet(keyC, 2, 0.5, 0.5, 0.1, 10), 1.0, "CreateNet");
  const double x[2] = {1.0, 2.0};
  // The refusal comes after the staging: the next check finds x in place although there was
  // nothing to predict with.
  CheckEq(k.GetPredict(keyC, x, 0), KOVA_NO_NEURONS, "GetPredict, no neurons");
  CheckEq(k.GetXElement(keyC, 1), 2.0, "GetPredict stages x all the same");
  CheckEq(k.GetOut(keyC), KOVA_NO_NEURONS, "GetOut, no neurons");
  CheckEq(k.GetDet(keyC), KOVA_NO_NEURONS, "GetDet, no neurons");
  CheckEq(k.CW(keyC), KOVA_NO_NEURONS, "CW, no neurons");
  CheckEq(k.WReset(keyC), KOVA_NO_NEURONS, "WReset, no neurons");
  CheckEq(k.AEqual(keyC), KOVA_NO_NEURONS, "AEqual, no neurons");
  CheckEq(k.KillWeaks(keyC), KOVA_OK, "KillWeaks, no neurons");
  // A negative index is a bad index even here, while index 0 gets the separate code for a network
  // without neurons.
  CheckEq(k.DeleteNeuron(keyC, -1), KOVA_BAD_INDEX,
          "DeleteNeuron -1, no neurons");
  CheckEq(k.DeleteNeuron(keyC, 0), KOVA_DELETE_NO_NEURONS,
          "DeleteNeuron 0, no neurons");
  CheckEq(k.DestroyNet(keyC), 0, "DestroyNet");
}

// The behaviours where the library refuses what would corrupt a network.
void MendedBehaviours(Kova& k) {
  // INT_MAX as the age limit prepares the overflow check further down.
  CheckEq(k.CreateNet(keyC, 2, 0.5, 0.5, 0.1, INT_MAX), 1.0, "CreateNet");
  const double start[2] = {1.0, 1.0};
  k.TrainNet(keyC, start, 0, 10);
  const double refused[][2] = {{kNaN, 0.0}, {0.0, kInf}};
  for (const auto& x : refused) {
    CheckEq(k.TrainNet(keyC, x, 0, 11), KOVA_BAD_ARGUMENT,
            "TrainNet refuses a non-finite coordinate");
  }
  CheckEq(k.TrainNet(keyC, nullptr, 0, 11), KOVA_BAD_ARGUMENT,
          "TrainNet refuses a null vector");
  CheckEq(k.GetXElement(keyC, 0), 1.0, "a refused vector is not staged");
  CheckEq(k.GetA(keyC, 0), 1, "a refused vector counts no hit");
  CheckEq(k.GetPredict(keyC, nullptr, 0), KOVA_BAD_ARGUMENT,
          "GetPredict refuses a null vector");

  // The order matters: the first CW sets the single weight to 1, WReset then clears the hits, and
  // the second CW has no total to divide by. It has to refuse and keep the old weight, or the
  // weight would become 0 / 0.
  CheckEq(k.CW(keyC), KOVA_OK, "CW");
  CheckEq(k.WReset(keyC), KOVA_OK, "WReset");
  CheckEq(k.CW(keyC), KOVA_BAD_ARGUMENT, "CW with every hit count 0");
  CheckEq(k.Getw(keyC, 0), 1.0, "the weights are kept");
  // At its own centre the neuron's activation is 1, and with the kept weight of 1 the prediction
  // is exactly 1.
  CheckEq(k.GetPredict(keyC, start, 0), 1.0,
          "GetPredict uses the kept weights");
  CheckEq(k.KillWeaks(keyC), KOVA_OK, "KillWeaks");
  CheckEq(k.SizeOfNet(keyC), 1, "KillWeaks keeps the neuron");
  CheckEq(k.AEqual(keyC), KOVA_OK, "AEqual");
  CheckEq(k.GetA(keyC, 0), 1, "AEqual sets hit counts to 1");

  // The neuron was born at 10. Adding the age limit INT_MAX to that would overflow an int, while
  // the current time minus the limit is 0, which is not later than 10, so the neuron stays.
  CheckEq(k.KillOlds(keyC, INT_MAX), KOVA_OK, "KillOlds");
  CheckEq(k.SizeOfNet(keyC), 1, "a huge MaxAge does not wrap to old");
  CheckEq(k.DeleteNeuron(keyC, 0), 0, "DeleteNeuron of the only neuron");
  CheckEq(k.DestroyNet(keyC), 0, "DestroyNet");

  // With Threshold 1 an input on an existing centre grows a twin of width 0.
  CheckEq(k.CreateNet(keyC, 2, 0.5, 1.0, 0.0, 100), 1.0, "CreateNet");
  k.TrainNet(keyC, start, 0, 1);
  CheckEq(k.TrainNet(keyC, start, 0, 2), 0.0, "a twin grows with width 0");
  CheckEq(k.GetSigma2(keyC, 1), 0.0, "the twin's width");
  // Here both the squared distance and the width are 0. The plain formula would divide 0 by 0, so
  // the expected 1 pins down how the library settles this case.
  CheckEq(k.GetGaussian(keyC, 1, 1), 1.0, "a width-0 neuron at its centre");
  CheckEq(k.GetGaussian(keyC, 0, 1), 1.0, "a width-0 neuron at its twin");
  CheckEq(k.DestroyNet(keyC), 0, "DestroyNet");
}

// The batches against the one-row calls: twin networks, one trained and
// asked a row at a time, the other in one call each, end the same.
void BatchesAreTheOneRowCalls(Kova& k) {
  // The arrays one and many are used again for the grid, so kSide * kSide, here 144, must not
  // exceed kRows.
  constexpr int kRows = 300, kSide = 12;
  CheckEq(k.CreateNet(keyA, 2, 0.5, 0.9, 0.05, 150), 1.0, "CreateNet");
  CheckEq(k.CreateNet(keyB, 2, 0.5, 0.9, 0.05, 150), 2.0, "CreateNet");
  double rows[2 * kRows];
  int values[kRows], times[kRows];
  double one[kRows], many[kRows];
  for (int t = 1; t <= kRows; ++t) {
    Sample(t, &rows[2 * (t - 1)]);
    values[t - 1] = t % 5;
    times[t - 1] = t;
    one[t - 1] = k.TrainNet(keyA, &rows[2 * (t - 1)], t % 5, t);
  }
  CheckEq(k.TrainNetMany(keyB, rows, kRows, values, times, many), kRows,
          "TrainNetMany");
  // Both networks see the same inputs in the same order, so the results are compared exactly. The
  // sizes come first, and the next loops stop at the first difference, so keyB is not asked for a
  // neuron that it lacks.
  bool same = k.SizeOfNet(keyA) == k.SizeOfNet(keyB);
  for (int i = 0; i < kRows; ++i) same = same && one[i] == many[i];
  for (int i = 0; same && i < k.SizeOfNet(keyA); ++i) {
    same = k.GetSigma2(keyA, i) == k.GetSigma2(keyB, i) &&
           k.GetA(keyA, i) == k.GetA(keyB, i) &&
           k.GetMuElement(keyA, i, 1) == k.GetMuElement(keyB, i, 1);
  }
  Check(same, "TrainNetMany trains as TrainNet does");

  // A 12 by 12 grid of points from -5.5 to 5.5 in both coordinates. Row 13 has remainder 1 and
  // quotient 1 and becomes (-4.5, -4.5); the last row is (5.5, 5.5).
  double grid[2 * kSide * kSide];
  for (int i = 0; i < kSide * kSide; ++i) {
    grid[2 * i] = i % kSide - 5.5;
    grid[2 * i + 1] = i / kSide - 5.5;
    one[i] = k.GetPredict(keyA, &grid[2 * i], 0);
  }
  CheckEq(k.GetPredictMany(keyB, grid, kSide * kSide, many), kSide * kSide,
          "GetPredictMany");
  same = true;
  for (int i = 0; i < kSide * kSide; ++i) same = same && one[i] == many[i];
  Check(same, "GetPredictMany predicts as GetPredict does");
  CheckEq(k.GetXElement(keyB, 1), grid[2 * kSide * kSide - 1],
          "GetPredictMany stages the last row");

  CheckEq(k.GetLogPredictMany(keyB, grid, kSide * kSide, many), kSide * kSide,
          "GetLogPredictMany");
  same = true;
  // Where the plain prediction is not 0, its logarithm has to be negative; where it is 0, only the
  // equality of the two calls is checked.
  for (int i = 0; i < kSide * kSide; ++i) {
    double log = 0.0;
    same = same && k.GetLogPredict(keyA, &grid[2 * i], &log) == KOVA_OK &&
           log == many[i] && (one[i] == 0.0 || log < 0.0);
  }
  Check(same, "GetLogPredictMany is GetLogPredict row by row");

  const int size = k.SizeOfNet(keyB);
  // Only the very last coordinate is spoiled, so a batch that checked each row just before
  // training it would have trained 299 rows by then.
  rows[2 * kRows - 1] = kNaN;
  CheckEq(k.TrainNetMany(keyB, rows, kRows, nullptr, times, nullptr),
          KOVA_BAD_ARGUMENT, "TrainNetMany refuses a NaN in its last row");
  CheckEq(k.SizeOfNet(keyB), size, "a refused batch trains no row");
  // keyA took no part in the refused batch, so its hit count still shows what keyB's has to be.
  CheckEq(k.GetA(keyB, 0), k.GetA(keyA, 0), "nor adds a hit");
  CheckEq(k.DestroyNet(keyA), 1, "DestroyNet");
  CheckEq(k.DestroyNet(keyB), 0, "DestroyNet");
}

// A network saved, restored under another key and trained on, beside the
// original; damaged bytes are refused.
void SnapshotsRestoreTwins(Kova& k) {
  CheckEq(k.CreateNet(keyA, 2, 0.5, 0.9, 0.05, 150), 1.0, "CreateNet");
  double x[2];
  for (int t = 1; t <= 100; ++t) {
    Sample(t, x);
    k.TrainNet(keyA, x, t % 5, t);
  }
  // The size is 60 + 16 bytes plus 40 for each neuron, so 116 for a network of one.
  const int n = k.SaveNet(keyA, nullptr, 0);
  CheckEq(n, 60 + 16 + (24 + 16) * k.SizeOfNet(keyA), "SaveNet size");
  // With at most one neuron for each of the 200 inputs, a snapshot takes at most 76 + 40 * 200 =
  // 8076 bytes, which fits in 16384. Being static, the buffers stay off the stack.
  static char saved[1 << 14];
  static char again[1 << 14];
  CheckEq(k.SaveNet(keyA, saved, -1), KOVA_BAD_ARGUMENT, "SaveNet capacity -1");
  CheckEq(k.SaveNet(keyB, saved, n), KOVA_UNKNOWN_KEY, "SaveNet unknown key");
  CheckEq(k.SaveNet(keyA, saved, sizeof saved), n, "SaveNet");
  CheckEq(k.LoadNet(keyB, saved, n - 1), KOVA_BAD_ARGUMENT,
          "LoadNet truncated");
  CheckEq(k.LoadNet(keyB, nullptr, n), KOVA_BAD_ARGUMENT, "LoadNet null");
  // The result 2 also shows that the two refused loads before it registered nothing under keyB.
  CheckEq(k.LoadNet(keyB, saved, n), 2.0, "LoadNet");
  for (int t = 101; t <= 200; ++t) {
    Sample(t, x);
    // The compiler may run these two calls in either order, which is harmless because they train
    // different networks.
    CheckEq(k.TrainNet(keyB, x, t % 5, t), k.TrainNet(keyA, x, t % 5, t),
            "a restored network trains as the original");
  }
  const int m = k.SaveNet(keyA, saved, sizeof saved);
  CheckEq(k.SaveNet(keyB, again, sizeof again), m, "both save the same size");
  // m > 0 is tested first, so that an error code never becomes a length for memcmp. Equal bytes
  // under two different keys also mean that the key is not part of a snapshot.
  Check(m > 0 && std::memcmp(saved, again, static_cast<std::size_t>(m)) == 0,
        "both save the same bytes");
  CheckEq(k.DestroyNet(keyB), 1, "DestroyNet of the restored network");
  CheckEq(k.DestroyNet(keyA), 0, "DestroyNet");
}

int __cdecl LeavesItsArgument(int x) { return x; }

// The stack check itself: a callee of the C convention, which leaves its
// argument for the caller to remove, called as __stdcall.
void StackCheckSeesAWrongConvention() {
  // On 64 bits both conventions are the same, so there is no fault to provoke.
  if (!kCalleeRemovesArguments) return;
  using Pointer = int(WINAPI*)(int);
  const Stdcall<int(int)> wrong(reinterpret_cast<Pointer>(
      reinterpret_cast<void (*)()>(&LeavesItsArgument)));
  // The provoked fault is taken back at the end, since main later demands that stackFaults be 0.
  const int before = stackFaults;
  CheckEq(wrong(7), 7, "a callee of the wrong convention still returns");
  Check(stackFaults == before + 1, "the stack check sees the wrong convention");
  stackFaults = before;
}

// Has the signature CreateThread asks for and hands the network count back as the thread's exit
// code. The Kova object belongs to the caller and must outlive the thread, which the wait below
// ensures.
DWORD WINAPI CountNets(LPVOID kova) {
  return static_cast<DWORD>(static_cast<Kova*>(kova)->GetNetsNumber());
}

// A thread started and ended while the DLL is loaded sends it thread attach
// and detach notifications; the registry is shared by every thread.
void ThreadsSeeTheRegistry(Kova& k) {
  CheckEq(k.CreateNet(keyA, 1, 0.5, 0.5, 0.0, 10), 1.0, "CreateNet");
  HANDLE thread = CreateThread(nullptr, 0, CountNets, &k, 0, nullptr);
  Check(thread != nullptr, "CreateThread");
  if (thread == nullptr) return;
  // The exit code is the thread's result only once it has ended; before that GetExitCodeThread
  // gives STILL_ACTIVE.
  WaitForSingleObject(thread, INFINITE);
  DWORD count = 0;
  GetExitCodeThread(thread, &count);
  CloseHandle(thread);
  CheckEq(count, 1, "another thread sees the network");
  CheckEq(k.DestroyNet(keyA), 0, "DestroyNet");
}

// Gives null both when the DLL does not load and when an entry point is missing, so a caller with
// a handle can use every member of k.
HMODULE LoadKova(Kova& k) {
  HMODULE lib = LoadLibraryA("KOVA.dll");
  Check(lib != nullptr, "LoadLibrary(\"KOVA.dll\")");
  if (lib == nullptr) return nullptr;
  return Resolve(lib, k) ? lib : nullptr;
}

}  // namespace

int main() {
  // Comes before the DLL is loaded, because a stack check that cannot see a wrong convention would
  // make the later result meaningless.
  StackCheckSeesAWrongConvention();
  Kova k;
  HMODULE lib = LoadKova(k);
  // An unproven stack check or an unresolved name ends the run here, before anything is called
  // through a null pointer.
  if (lib != nullptr && failed == 0) {
    NamesOtherThanTheExportedOnesAreAbsent(lib);
    for (int round = 0; round < kRounds; ++round) {
      EmptyRegistry(k);
      CreateRefusesParametersThatBreakTheModel(k);
      UnknownKeyGivesItsCode(k);
      NetworkWithoutNeurons(k);
      TrainPredictPrune(k);
      MendedBehaviours(k);
      BatchesAreTheOneRowCalls(k);
      SnapshotsRestoreTwins(k);
    }
    ThreadsSeeTheRegistry(k);
    if (kCalleeRemovesArguments) {
      Check(stackFaults == 0, "the stack pointer is unchanged by every call",
            stackFaults);
    }

    // Unloading releases every network; loading again starts empty.
    CheckEq(k.CreateNet(keyA, 1, 0.5, 0.5, 0.0, 10), 1.0, "CreateNet");
    Check(FreeLibrary(lib) != 0, "FreeLibrary");
    // The pointers in k belong to the unloaded DLL and may not be called any more; loading through
    // LoadKova resolves every one of them again.
    lib = LoadKova(k);
    if (lib != nullptr) {
      CheckEq(k.GetNetsNumber(), 0, "a reloaded DLL has no networks");
      FreeLibrary(lib);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
