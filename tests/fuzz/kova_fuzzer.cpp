// libFuzzer target: runs each input as a program of calls to the public API
// (program.h turns bytes into arguments) and after every call checks its
// result, the registry, and the network it addressed read back in full.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bits.h"
#include "kova.h"
#include "observed_state.h"
#include "program.h"
#include "shadow.h"

namespace {

char keyText[5][2] = {"a", "b", "c", "d", "s"};
// Four keys networks are created under, then the null key, which may be
// created too, and a key that never is.
const char* const kKeys[] = {keyText[0], keyText[1], keyText[2],
                             keyText[3], nullptr,    keyText[4]};
constexpr int kKeyCount = 6;
constexpr int kCreatableKeys = 5;

struct Fuzz {
  Program program;
  Shadow shadow;
  std::vector<double> lastVector;  // offered again so that points repeat
};

// A key for the call, and the network it addresses or null.
struct Addressed {
  const char* key;
  Tracked* net;
};

Addressed AnyNetwork(Fuzz& f) {
  const char* key = kKeys[f.program.Choose(kKeyCount)];
  return {key, f.shadow.Find(key)};
}

bool Is(double result, double expected) { return SameBits(result, expected); }

// Whether the call addressed a network; if not, it must have answered with
// the unknown-key code.
bool Found(const Tracked* net, double result, const char* what) {
  if (net != nullptr) return true;
  Check(Is(result, KOVA_UNKNOWN_KEY), what);
  return false;
}

int NeuronCount(const Tracked* net) {
  return net == nullptr ? 0 : static_cast<int>(net->born.size());
}

// An input vector of the addressed network's InputSize: the previous vector
// again, the centre of one of its neurons, or fresh coordinates. It is
// copied into storage of exactly that size so that AddressSanitizer catches a
// read past it.
std::vector<double> Vector(Fuzz& f, const Tracked* net) {
  const std::size_t n = net == nullptr ? 1 : net->inputSize;
  std::vector<double> x;
  switch (f.program.Choose(4)) {
    case 0:
      x = f.lastVector;
      break;
    case 1:
      if (NeuronCount(net) > 0) {
        x = net->state.neurons[f.program.Choose(net->born.size())].mu;
      }
      break;
    default:
      for (std::size_t k = 0; k < n; ++k) x.push_back(f.program.Coordinate());
  }
  x.resize(n, 0.0);
  f.lastVector = x;
  return std::vector<double>(x.begin(), x.end());
}

bool AllFinite(const std::vector<double>& x) {
  for (double v : x) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool AnyNaN(const std::vector<double>& x) {
  for (double v : x) {
    if (std::isnan(v)) return true;
  }
  return false;
}

// The network with its weights as CW sets them: every hit count's share of
// their sum, or unchanged when there is no neuron or no hit.
observed::Net WithWeights(observed::Net net) {
  double sum = 0.0;
  for (const observed::Neuron& n : net.neurons) sum += n.a;
  if (sum == 0.0) return net;
  for (observed::Neuron& n : net.neurons) n.w = n.a / sum;
  return net;
}

// Any output of a network: -1.0 without neurons, NaN exactly when the staged
// input holds a NaN, otherwise a sum of activations times weights that add
// up to at most 1.
void CheckOutput(double result, const observed::Net& net, const char* what) {
  if (net.neurons.empty()) {
    Check(Is(result, KOVA_NO_NEURONS), what);
  } else if (AnyNaN(net.x)) {
    Check(std::isnan(result), what);
  } else {
    Check(result >= 0.0 && result <= 1.0 + 1e-9, what);
  }
}

// ---- Registry ------------------------------------------------------------

void CreateOp(Fuzz& f) {
  Program& p = f.program;
  const char* key = kKeys[p.Choose(kCreatableKeys)];
  const int inputSize = p.InputSize();
  const double overlap = p.Parameter();
  const double threshold = p.Parameter();
  const double weakLimit = p.Parameter();
  const int maxAge = p.Int();
  const double result =
      CreateNet(key, inputSize, overlap, threshold, weakLimit, maxAge);
  if (inputSize < 1 || inputSize > KOVA_MAX_INPUTS) {
    Check(Is(result, KOVA_BAD_INPUT_SIZE), "CreateNet bad InputSize");
  } else if (!(overlap > 0.0 && overlap < 1.0) || std::isnan(threshold) ||
             std::isnan(weakLimit)) {
    Check(Is(result, KOVA_BAD_ARGUMENT), "CreateNet bad parameter");
  } else {
    Check(Is(result, f.shadow.Count() + 1), "CreateNet count");
    f.shadow.Created(key, inputSize, threshold, weakLimit, maxAge);
  }
}

void DestroyOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const int result = DestroyNet(key);
  if (net == nullptr) {
    Check(result == KOVA_DESTROY_UNKNOWN, "DestroyNet unknown key");
  } else {
    Check(result == f.shadow.Count() - 1, "DestroyNet count");
    f.shadow.Destroyed(key);
  }
}

void RegistryOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  switch (f.program.Choose(3)) {
    case 0: {  // indices inside the registry are checked after every call
      const int index = f.program.Int();
      const bool inside = index >= 0 && index < f.shadow.Count();
      Check(inside || NetName(index) == nullptr, "NetName outside");
      break;
    }
    case 1:
      Check(SizeOfNet(key) == (net ? NeuronCount(net) : KOVA_UNKNOWN_KEY),
            "SizeOfNet");
      break;
    default:
      Check(
          GetInputVectorSize(key) == (net ? net->inputSize : KOVA_UNKNOWN_KEY),
          "GetInputVectorSize");
  }
}

// ---- Inspection ----------------------------------------------------------

void ReadOp(Fuzz& f) {
  Program& p = f.program;
  const auto [key, net] = AnyNetwork(f);
  const int i = p.Index(NeuronCount(net));
  const int k = p.Index(net ? net->inputSize : 1);
  const bool neuron = net != nullptr && i >= 0 && i < NeuronCount(net);
  const bool coordinate = net != nullptr && k >= 0 && k < net->inputSize;
  const double code = net ? KOVA_BAD_INDEX : KOVA_UNKNOWN_KEY;
  switch (p.Choose(5)) {
    case 0:
      Check(Is(GetSigma2(key, i), neuron ? net->state.neurons[i].sigma2 : code),
            "GetSigma2");
      break;
    case 1:
      Check(GetA(key, i) ==
                (neuron ? net->state.neurons[i].a : static_cast<int>(code)),
            "GetA");
      break;
    case 2:
      Check(Is(Getw(key, i), neuron ? net->state.neurons[i].w : code), "Getw");
      break;
    case 3: {
      const double mu = GetMuElement(key, i, k);
      Check(neuron && coordinate ? Is(mu, net->state.neurons[i].mu[k])
                                 : std::isnan(mu),
            "GetMuElement");
      break;
    }
    default: {
      const double x = GetXElement(key, k);
      Check(coordinate ? Is(x, net->state.x[k]) : std::isnan(x), "GetXElement");
    }
  }
  if (net != nullptr) f.shadow.CheckUnchanged(*net);
}

// ---- Training and activation --------------------------------------------

void CheckGrown(const Tracked& net, const observed::Net& before,
                const std::vector<double>& x, double result) {
  Check(net.threshold > 0.0, "TrainNet grew with Threshold at or below 0");
  const observed::Neuron& added = net.state.neurons.back();
  observed::Net expected = before;
  expected.x = x;
  expected.neurons.push_back({added.sigma2, 1, 0.0, x});
  CheckSame(expected, net.state, "TrainNet growing a neuron");
  Check(Is(result, std::trunc(added.sigma2)), "TrainNet result on growth");
}

void CheckAbsorbed(const Tracked& net, const observed::Net& before,
                   const std::vector<double>& x, double result) {
  Check(net.threshold < 1.0, "TrainNet absorbed with Threshold at or above 1");
  Check(Is(result, 0.0) || Is(result, 1.0), "TrainNet result on absorption");
  observed::Net expected = before;
  expected.x = x;
  bool anyAtMaximum = false;
  for (std::size_t i = 0; i < before.neurons.size(); ++i) {
    anyAtMaximum |= before.neurons[i].a == INT_MAX;
    if (net.state.neurons[i].a != before.neurons[i].a) {
      Check(before.neurons[i].a < INT_MAX, "hit count passed its maximum");
      expected.neurons[i].a += 1;
      CheckSame(expected, net.state, "TrainNet absorbing");
      return;
    }
  }
  // Without a winner every activation was 0.0 or the winner's count is full.
  Check(net.threshold <= 0.0 || anyAtMaximum, "no neuron gained the hit");
  Check(Is(result, 0.0) || anyAtMaximum, "TrainNet result without a winner");
  CheckSame(expected, net.state, "TrainNet absorbing without a winner");
}

void TrainOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const bool null = f.program.Choose(8) == 0;
  const std::vector<double> x = Vector(f, net);
  const int value = f.program.Int();
  const int t = f.program.Int();
  const double result = TrainNet(key, null ? nullptr : x.data(), value, t);
  if (!Found(net, result, "TrainNet unknown key")) return;
  if (null || !AllFinite(x)) {
    Check(Is(result, KOVA_BAD_ARGUMENT), "TrainNet refused vector");
    f.shadow.CheckUnchanged(*net);
  } else {
    const bool grew = SizeOfNet(key) == NeuronCount(net) + 1;
    if (grew) net->born.push_back(t);
    const observed::Net before = f.shadow.Reread(*net);
    if (grew) {
      CheckGrown(*net, before, x, result);
    } else {
      CheckAbsorbed(*net, before, x, result);
    }
  }
}

void ShrinkOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const int result = Shrink(key);
  if (!Found(net, result, "Shrink unknown key")) return;
  Check(result == KOVA_OK, "Shrink result");
  observed::Net expected = f.shadow.Reread(*net);
  for (std::size_t i = 0; i < expected.neurons.size(); ++i) {
    const double width = net->state.neurons[i].sigma2;
    Check(width <= expected.neurons[i].sigma2, "Shrink raised a width");
    expected.neurons[i].sigma2 = width;
  }
  CheckSame(expected, net->state, "Shrink changed more than widths");
}

void GaussianOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const int i = f.program.Index(NeuronCount(net));
  const int j = f.program.Index(NeuronCount(net));
  const double result = GetGaussian(key, i, j);
  if (!Found(net, result, "GetGaussian unknown key")) return;
  const int size = NeuronCount(net);
  if (i < 0 || i >= size || j < 0 || j >= size) {
    Check(Is(result, KOVA_BAD_INDEX), "GetGaussian bad index");
    f.shadow.CheckUnchanged(*net);
    return;
  }
  observed::Net expected = f.shadow.Reread(*net);
  expected.x = expected.neurons[i].mu;
  CheckSame(expected, net->state, "GetGaussian staging the centre");
  Check(result >= 0.0 && result <= 1.0, "GetGaussian outside [0, 1]");
  Check(i != j || result == 1.0, "GetGaussian of a neuron at its centre");
}

// ---- Output and weights --------------------------------------------------

void PredictOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const bool null = f.program.Choose(8) == 0;
  const std::vector<double> x = Vector(f, net);
  const double result =
      GetPredict(key, null ? nullptr : x.data(), f.program.Int());
  if (!Found(net, result, "GetPredict unknown key")) return;
  if (null) {
    Check(Is(result, KOVA_BAD_ARGUMENT), "GetPredict null vector");
    f.shadow.CheckUnchanged(*net);
  } else {
    observed::Net expected = WithWeights(f.shadow.Reread(*net));
    expected.x = x;
    CheckSame(expected, net->state, "GetPredict");
    CheckOutput(result, net->state, "GetPredict result");
  }
}

void OutOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const double result = GetOut(key);
  if (!Found(net, result, "GetOut unknown key")) return;
  f.shadow.CheckUnchanged(*net);
  CheckOutput(result, net->state, "GetOut result");
}

void DetOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const double result = GetDet(key);
  if (!Found(net, result, "GetDet unknown key")) return;
  f.shadow.CheckUnchanged(*net);
  double product = 1.0;
  for (const observed::Neuron& n : net->state.neurons) product *= n.sigma2;
  Check(Is(result, net->state.neurons.empty() ? KOVA_NO_NEURONS : product),
        "GetDet result");
}

void CWOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const int result = CW(key);
  if (!Found(net, result, "CW unknown key")) return;
  const observed::Net before = f.shadow.Reread(*net);
  CheckSame(WithWeights(before), net->state, "CW");
  bool anyHit = false;
  for (const observed::Neuron& n : before.neurons) anyHit |= n.a > 0;
  const int expected = before.neurons.empty() ? KOVA_NO_NEURONS
                       : anyHit               ? KOVA_OK
                                              : KOVA_BAD_ARGUMENT;
  Check(result == expected, "CW result");
}

// WReset and AEqual: every hit count set to `count`, nothing else changed.
void HitCountOp(Fuzz& f, int (*entry)(const char*), int count) {
  const auto [key, net] = AnyNetwork(f);
  const int result = entry(key);
  if (!Found(net, result, "hit counts: unknown key")) return;
  observed::Net expected = f.shadow.Reread(*net);
  for (observed::Neuron& n : expected.neurons) n.a = count;
  CheckSame(expected, net->state, "hit counts set");
  Check(result == (expected.neurons.empty() ? KOVA_NO_NEURONS : KOVA_OK),
        "hit counts result");
}

void WResetOp(Fuzz& f) { HitCountOp(f, WReset, 0); }
void AEqualOp(Fuzz& f) { HitCountOp(f, AEqual, 1); }

// ---- Pruning -------------------------------------------------------------

// The network after removing the neurons keep[i] is false for, the others
// unchanged and in their order.
void CheckRemoval(Fuzz& f, Tracked& net, const std::vector<bool>& keep,
                  const char* what) {
  std::vector<int> born;
  observed::Net expected = net.state;
  expected.neurons.clear();
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (!keep[i]) continue;
    born.push_back(net.born[i]);
    expected.neurons.push_back(net.state.neurons[i]);
  }
  net.born = born;
  f.shadow.Reread(net);
  CheckSame(expected, net.state, what);
}

void KillWeaksOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const int result = KillWeaks(key);
  if (!Found(net, result, "KillWeaks unknown key")) return;
  Check(result == KOVA_OK, "KillWeaks result");
  std::vector<bool> keep;
  for (const observed::Neuron& n : net->state.neurons) {
    keep.push_back(n.w >= net->weakLimit);
  }
  CheckRemoval(f, *net, keep, "KillWeaks");
}

void KillOldsOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const int now = f.program.Int();
  const int result = KillOlds(key, now);
  if (!Found(net, result, "KillOlds unknown key")) return;
  Check(result == KOVA_OK, "KillOlds result");
  std::vector<bool> keep;
  for (int born : net->born) {
    keep.push_back(now <= 0 || std::int64_t{born} + net->maxAge >= now);
  }
  CheckRemoval(f, *net, keep, "KillOlds");
}

void DeleteNeuronOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const int size = NeuronCount(net);
  const int i = f.program.Index(size);
  const int result = DeleteNeuron(key, i);
  if (f.shadow.Count() == 0) {
    Check(result == KOVA_EMPTY_REGISTRY, "DeleteNeuron empty registry");
  } else if (net == nullptr) {
    Check(result == KOVA_UNKNOWN_KEY, "DeleteNeuron unknown key");
  } else if (i < 0 || (size > 0 && i >= size)) {
    Check(result == KOVA_BAD_INDEX, "DeleteNeuron bad index");
    f.shadow.CheckUnchanged(*net);
  } else if (size == 0) {
    Check(result == KOVA_DELETE_NO_NEURONS, "DeleteNeuron no neurons");
    f.shadow.CheckUnchanged(*net);
  } else {
    Check(result == size - 1, "DeleteNeuron count");
    std::vector<bool> keep(static_cast<std::size_t>(size), true);
    keep[static_cast<std::size_t>(i)] = false;
    CheckRemoval(f, *net, keep, "DeleteNeuron");
  }
}

// ---- Batches -------------------------------------------------------------

// Gives an empty vector storage, so that a batch of no rows is still given
// an address.
template <typename T>
std::vector<T> Stored(std::vector<T> v) {
  if (v.empty()) v.reserve(1);
  return v;
}

// Up to four rows of the addressed network's InputSize, one after another,
// in storage of exactly that size.
std::vector<double> Rows(Fuzz& f, const Tracked* net, int count) {
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    const std::vector<double> x = Vector(f, net);
    rows.insert(rows.end(), x.begin(), x.end());
  }
  return Stored(std::move(rows));
}

// A count for a batch: none to four rows, sometimes a negative one.
int BatchCount(Fuzz& f) {
  static const int kCounts[] = {0, 1, 2, 3, 4, -1, INT_MIN};
  return f.program.OneOf(kCounts);
}

double HitSum(const observed::Net& net) {
  double sum = 0.0;
  for (const observed::Neuron& n : net.neurons) sum += n.a;
  return sum;
}

// Whether the new neurons' centres are rows of the batch, in row order.
bool GrownFromRows(const observed::Net& net, std::size_t old,
                   const std::vector<double>& rows, std::size_t inputSize) {
  std::size_t row = 0;
  for (std::size_t i = old; i < net.neurons.size(); ++i, ++row) {
    auto same = [&] {
      for (std::size_t k = 0; k < inputSize; ++k) {
        if (!Is(net.neurons[i].mu[k], rows[row * inputSize + k])) return false;
      }
      return true;
    };
    while (row * inputSize < rows.size() && !same()) ++row;
    if (row * inputSize >= rows.size()) return false;
  }
  return true;
}

// An accepted batch: the old neurons keep everything but gain hits (one per
// row that did not grow, while Threshold is above 0 and no count is full),
// the new ones are rows, X is the last row. The rows share one time stamp,
// so that the births are known whichever rows grew.
void CheckTrainedBatch(Fuzz& f, Tracked& net, const std::vector<double>& rows,
                       int count, int t, const std::vector<double>& results) {
  const std::size_t old = net.born.size();
  const int size = SizeOfNet(net.key);
  Check(size >= static_cast<int>(old) && size <= static_cast<int>(old) + count,
        "TrainNetMany grew more neurons than rows");
  net.born.resize(static_cast<std::size_t>(size), t);
  const observed::Net before = f.shadow.Reread(net);
  observed::Net expected = before;
  if (count > 0) {
    expected.x.assign(rows.end() - net.inputSize, rows.end());
  }
  bool anyFull = false;
  for (std::size_t i = 0; i < old; ++i) {
    Check(net.state.neurons[i].a >= before.neurons[i].a, "a hit count fell");
    anyFull |= net.state.neurons[i].a == INT_MAX;
    expected.neurons[i].a = net.state.neurons[i].a;
  }
  for (std::size_t i = old; i < net.state.neurons.size(); ++i) {
    expected.neurons.push_back(net.state.neurons[i]);
    Check(Is(net.state.neurons[i].w, 0.0), "a new neuron has a weight");
  }
  CheckSame(expected, net.state, "TrainNetMany changed old neurons");
  Check(GrownFromRows(net.state, old, rows, net.inputSize),
        "TrainNetMany grew a neuron that is not a row");
  Check(net.threshold <= 0.0 || anyFull ||
            HitSum(net.state) == HitSum(before) + count,
        "TrainNetMany: every row counts one hit");
  for (double r : results) {
    Check(r == std::trunc(r) && r >= 0.0 && r <= KOVA_INITIAL_SIGMA2,
          "TrainNetMany result");
  }
}

void TrainManyOp(Fuzz& f) {
  Program& p = f.program;
  const auto [key, net] = AnyNetwork(f);
  const int count = BatchCount(f);
  const std::vector<double> rows = Rows(f, net, count);
  const int length = std::max(count, 0);
  std::vector<int> values(static_cast<std::size_t>(length));
  for (int& v : values) v = p.Int();
  const int t = p.Int();
  const std::vector<int> times =
      Stored(std::vector<int>(static_cast<std::size_t>(length), t));
  std::vector<double> results(static_cast<std::size_t>(length), -7.0);
  const bool nullRows = p.Choose(8) == 0;
  const bool nullTimes = p.Choose(8) == 0;
  const bool withValues = p.Choose(2) == 0;
  const bool withResults = p.Choose(4) != 0;
  const int result = TrainNetMany(key, nullRows ? nullptr : rows.data(), count,
                                  withValues ? values.data() : nullptr,
                                  nullTimes ? nullptr : times.data(),
                                  withResults ? results.data() : nullptr);
  if (!Found(net, result, "TrainNetMany unknown key")) return;
  if (nullRows || nullTimes || count < 0 || !AllFinite(rows)) {
    Check(result == KOVA_BAD_ARGUMENT, "TrainNetMany refused batch");
    for (double r : results) Check(r == -7.0, "a refused batch wrote results");
    f.shadow.CheckUnchanged(*net);
    return;
  }
  Check(result == count, "TrainNetMany count");
  CheckTrainedBatch(f, *net, rows, count, t,
                    withResults ? results : std::vector<double>());
}

// The log of an output the network gives at its staged input: NaN exactly
// where the output is; where the output is 0.0, a value below what n terms
// under 2^-1074 could sum to (or -infinity); where it is a normal double p,
// ln(p) within p's own rounding, (n + 2) 2^-53, and a few units in the last
// place.
void CheckLogOfOutput(double log, double plain, const observed::Net& net,
                      const char* what) {
  const double n = static_cast<double>(net.neurons.size());
  if (std::isnan(plain)) {
    Check(std::isnan(log), what);
  } else if (plain == 0.0) {
    Check(log < std::log(n) - 744.0, what);
  } else if (plain >= 0x1p-1022) {
    const double ulp =
        std::nextafter(std::fabs(log), INFINITY) - std::fabs(log);
    Check(
        std::fabs(log - std::log(plain)) <= (n + 2) * 0x1p-53 * 1.01 + 4 * ulp,
        what);
  }
}

// GetLogPredict stages and weighs as GetPredict does, and its value is the
// log of GetPredict's output there.
void LogPredictOp(Fuzz& f) {
  const auto [key, net] = AnyNetwork(f);
  const bool nullX = f.program.Choose(8) == 0;
  const bool nullResult = f.program.Choose(8) == 0;
  const std::vector<double> x = Vector(f, net);
  double log = 0.0;
  const int result = GetLogPredict(key, nullX ? nullptr : x.data(),
                                   nullResult ? nullptr : &log);
  if (!Found(net, result, "GetLogPredict unknown key")) return;
  if (nullX || nullResult) {
    Check(result == KOVA_BAD_ARGUMENT, "GetLogPredict null pointer");
    f.shadow.CheckUnchanged(*net);
    return;
  }
  observed::Net expected = WithWeights(f.shadow.Reread(*net));
  expected.x = x;
  CheckSame(expected, net->state, "GetLogPredict");
  if (net->state.neurons.empty()) {
    Check(result == KOVA_NO_NEURONS, "GetLogPredict without neurons");
    return;
  }
  Check(result == KOVA_OK, "GetLogPredict result code");
  CheckLogOfOutput(log, GetPredict(key, x.data(), 0), net->state,
                   "GetLogPredict value");
  f.shadow.CheckUnchanged(*net);
}

// A batch entry point, the one-row call it stands for (kUntouched where
// that writes nothing), and the check of the last row's result.
struct PredictBatch {
  const char* name;
  int (*many)(const char*, const double*, int, double*);
  double (*one)(const char*, const double*);
  bool answersWithoutNeurons;  // else KOVA_NO_NEURONS, nothing written
  void (*checkLast)(double result, const char* key, const double* row,
                    const observed::Net& net);
};

constexpr double kUntouched = 12345.5;

const PredictBatch kPredictMany = {
    "GetPredictMany", GetPredictMany,
    [](const char* key, const double* x) { return GetPredict(key, x, 0); },
    true,
    [](double result, const char*, const double*, const observed::Net& net) {
      CheckOutput(result, net, "GetPredictMany result");
    }};

const PredictBatch kLogPredictMany = {
    "GetLogPredictMany", GetLogPredictMany,
    [](const char* key, const double* x) {
      double log = kUntouched;
      GetLogPredict(key, x, &log);
      return log;
    },
    false,
    [](double result, const char* key, const double* row,
       const observed::Net& net) {
      CheckLogOfOutput(result, GetPredict(key, row, 0), net,
                       "GetLogPredictMany result");
    }};

std::string Named(const PredictBatch& batch, const char* what) {
  return std::string(batch.name) + " " + what;
}

// A batch of up to four rows, sometimes with null pointers or a bad count.
// An accepted one leaves the weights as CW sets them, so the one-row call at
// each row afterwards must give that row's result again.
void PredictBatchOp(Fuzz& f, const PredictBatch& batch) {
  const auto [key, net] = AnyNetwork(f);
  const int count = BatchCount(f);
  const std::vector<double> rows = Rows(f, net, count);
  std::vector<double> results = Stored(std::vector<double>(
      static_cast<std::size_t>(std::max(count, 0)), kUntouched));
  const bool nullRows = f.program.Choose(8) == 0;
  const bool nullResults = f.program.Choose(8) == 0;
  const int result = batch.many(key, nullRows ? nullptr : rows.data(), count,
                                nullResults ? nullptr : results.data());
  if (!Found(net, result, Named(batch, "unknown key").c_str())) return;
  if (nullRows || nullResults || count < 0) {
    Check(result == KOVA_BAD_ARGUMENT, Named(batch, "refused batch").c_str());
    f.shadow.CheckUnchanged(*net);
    return;
  }
  const bool answers =
      !net->state.neurons.empty() || batch.answersWithoutNeurons;
  Check(result == (answers ? count : KOVA_NO_NEURONS),
        Named(batch, "count").c_str());
  if (count == 0) {
    f.shadow.CheckUnchanged(*net);
    return;
  }
  observed::Net expected = WithWeights(f.shadow.Reread(*net));
  expected.x.assign(rows.end() - net->inputSize, rows.end());
  CheckSame(expected, net->state, batch.name);
  for (int i = 0; i < count; ++i) {
    const double again = batch.one(key, &rows[i * net->inputSize]);
    Check(Is(again, results[i]), Named(batch, "differs row by row").c_str());
  }
  if (answers) {
    batch.checkLast(results.back(), key, &rows[(count - 1) * net->inputSize],
                    net->state);
  }
  f.shadow.CheckUnchanged(*net);
}

void PredictManyOp(Fuzz& f) { PredictBatchOp(f, kPredictMany); }
void LogPredictManyOp(Fuzz& f) { PredictBatchOp(f, kLogPredictMany); }

// Training is listed several times so that networks grow.
void (*const kOps[])(Fuzz&) = {
    CreateOp,       CreateOp,        DestroyOp,   RegistryOp,
    ReadOp,         ReadOp,          TrainOp,     TrainOp,
    TrainOp,        TrainOp,         ShrinkOp,    GaussianOp,
    PredictOp,      OutOp,           DetOp,       CWOp,
    WResetOp,       AEqualOp,        KillWeaksOp, KillOldsOp,
    DeleteNeuronOp, TrainManyOp,     TrainManyOp, PredictManyOp,
    LogPredictOp,   LogPredictManyOp};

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
  Fuzz f{Program(data, size), Shadow(), {}};
  while (!f.program.Done()) {
    f.program.OneOf(kOps)(f);
    f.shadow.CheckRegistry(kKeys, kKeyCount);
  }
  f.shadow.CheckEveryNetwork();
  f.shadow.DestroyAll();
  return 0;
}
