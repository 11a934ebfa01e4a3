// The batch entry points against the one-row calls they stand for: two twin
// networks, grown alike, one given the rows one call at a time and the other
// the whole batch, must end the same bit for bit and give the same results.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bits.h"
#include "fixture.h"
#include "kova.h"
#include "observed_state.h"

namespace {

// Marks result slots no call may write.
constexpr double kUntouched = 12345.5;

// What each row of a batch is, relative to what came before it.
enum class Rows {
  kFresh,       // uniform in a cube of side 10: mostly grows neurons
  kNear,        // beside an earlier row: mostly absorbed
  kOnCentres,   // exactly on a centre of the network
  kDuplicates,  // each row twice in a row
  kMixed,       // any of the above, row by row
};

// The address of a vector's first element, not null when it is empty: a
// batch of no rows is still given its arrays.
template <typename T>
const T* Data(const std::vector<T>& v) {
  static const T kNone{};
  return v.empty() ? &kNone : v.data();
}

struct Stream {
  std::vector<double> rows;
  std::vector<int> values;
  std::vector<int> times;
};

class Twins : public KovaTest {
 protected:
  // Creates the twins and grows both from the same warm-up rows.
  void Grow(int inputSize, double threshold, int warmUp) {
    inputSize_ = inputSize;
    Create(one_, inputSize, 0.5, threshold, 0.0, 25);
    Create(many_, inputSize, 0.5, threshold, 0.0, 25);
    const Stream warm = Make(Rows::kFresh, warmUp, 1);
    for (int i = 0; i < warmUp; ++i) {
      const double* x = Row(warm, i);
      ASSERT_GE(TrainNet(one_, x, warm.values[i], warm.times[i]), 0.0);
      ASSERT_GE(TrainNet(many_, x, warm.values[i], warm.times[i]), 0.0);
    }
  }

  Stream Make(Rows kind, int count, int firstTime) {
    Stream s;
    for (int i = 0; i < count; ++i) {
      AddRow(s, kind == Rows::kMixed ? Rows(rng_() % 4) : kind, i);
      s.values.push_back(static_cast<int>(rng_() % 7) - 3);
      // Stamps rise but sometimes repeat, as a host's clock may.
      s.times.push_back(firstTime + i - static_cast<int>(i % 5 == 4));
    }
    return s;
  }

  const double* Row(const Stream& s, int i) const {
    return s.rows.data() + static_cast<std::size_t>(i) * inputSize_;
  }

  // Empty when the twins read back the same, also in the neurons' birth
  // stamps, which KillOlds shows; the twins are pruned by it afterwards.
  std::string TwinsDiffer(int now) {
    for (int round = 0; round < 2; ++round) {
      observed::Net a = observed::ReadNet(one_);
      observed::Net b = observed::ReadNet(many_);
      b.key = a.key;
      const std::string d = observed::Difference(a, b);
      if (!d.empty()) return d;
      KillOlds(one_, now);
      KillOlds(many_, now);
    }
    return "";
  }

  char one_[4] = "one";
  char many_[5] = "many";
  int inputSize_ = 0;

 private:
  void AddRow(Stream& s, Rows kind, int i) {
    std::uniform_real_distribution<double> cube(0.0, 10.0);
    std::uniform_real_distribution<double> nudge(-0.05, 0.05);
    const int size = SizeOfNet(one_);
    const std::size_t n = s.rows.size();
    const bool haveRow = n > 0;
    for (int k = 0; k < inputSize_; ++k) {
      const double previous =
          haveRow ? s.rows[n - static_cast<std::size_t>(inputSize_ - k)] : 5.0;
      switch (kind) {
        case Rows::kNear:
          s.rows.push_back(previous + nudge(rng_));
          break;
        case Rows::kOnCentres:
          s.rows.push_back(size > 0 ? GetMuElement(one_, i % size, k) : 1.0);
          break;
        case Rows::kDuplicates:
          s.rows.push_back(i % 2 == 1 && haveRow ? previous : cube(rng_));
          break;
        default:
          s.rows.push_back(cube(rng_));
      }
    }
  }

  std::mt19937_64 rng_{20261218};
};

struct BatchCase {
  const char* what;
  int inputSize;
  double threshold;
  int warmUp;  // rows trained one at a time before the batch
  Rows rows;
  int count;
  bool withValues;
  bool withResults;
};

const BatchCase kTrainCases[] = {
    {"1-D mixed", 1, 0.9, 20, Rows::kMixed, 400, true, true},
    {"2-D fresh rows grow", 2, 0.999, 10, Rows::kFresh, 300, true, true},
    {"2-D rows beside others are absorbed", 2, 0.6, 10, Rows::kNear, 300, true,
     true},
    {"2-D rows on centres", 2, 0.9, 40, Rows::kOnCentres, 100, true, true},
    {"2-D duplicates, Threshold 1 grows twins", 2, 1.0, 5, Rows::kDuplicates,
     60, true, true},
    {"16-D mixed", 16, 0.9, 30, Rows::kMixed, 300, true, true},
    {"100-D mixed", 100, 0.5, 30, Rows::kMixed, 100, true, true},
    {"first rows of an empty network", 2, 0.9, 0, Rows::kMixed, 50, true, true},
    {"one row", 16, 0.9, 20, Rows::kFresh, 1, true, true},
    {"no row", 2, 0.9, 20, Rows::kFresh, 0, true, true},
    {"values null", 2, 0.9, 20, Rows::kMixed, 200, false, true},
    {"results null", 16, 0.9, 20, Rows::kMixed, 200, true, false},
    {"values and results null", 1, 0.9, 20, Rows::kMixed, 200, false, false},
};

TEST_F(Twins, TrainNetManyIsTheOneRowCallsInOrder) {
  for (const BatchCase& c : kTrainCases) {
    SCOPED_TRACE(c.what);
    Grow(c.inputSize, c.threshold, c.warmUp);
    const Stream s = Make(c.rows, c.count, c.warmUp + 1);
    std::vector<double> expected;
    for (int i = 0; i < c.count; ++i) {
      const int value = c.withValues ? s.values[i] : 0;
      expected.push_back(TrainNet(one_, Row(s, i), value, s.times[i]));
    }
    std::vector<double> results(static_cast<std::size_t>(c.count) + 1,
                                kUntouched);
    EXPECT_EQ(
        TrainNetMany(many_, Data(s.rows), c.count,
                     c.withValues ? Data(s.values) : nullptr, Data(s.times),
                     c.withResults ? results.data() : nullptr),
        c.count);
    for (int i = 0; i < c.count && c.withResults; ++i) {
      ASSERT_TRUE(SameBits(results[i], expected[i]))
          << "row " << i << ": " << results[i] << " vs " << expected[i];
    }
    EXPECT_EQ(results[c.count], kUntouched) << "written past the rows";
    EXPECT_EQ(TwinsDiffer(c.warmUp + c.count / 2), "");
    TearDown();
  }
}

// Rows where GetPredict gives every kind of answer: inside the data, far
// away, on centres, and NaN and infinite coordinates.
std::vector<double> PredictRows(int inputSize, int count, std::mt19937_64& rng,
                                const char* centres) {
  std::uniform_real_distribution<double> around(-2.0, 12.0);
  const double odd[] = {kNaN, kInf, -kInf, 1e300};
  std::vector<double> rows;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < inputSize; ++k) {
      const int size = SizeOfNet(centres);
      if (i % 7 == 3 && k == 0) {
        rows.push_back(odd[i % 4]);
      } else if (i % 5 == 1 && size > 0) {
        rows.push_back(GetMuElement(centres, i % size, k));
      } else {
        rows.push_back(around(rng));
      }
    }
  }
  return rows;
}

struct PredictCase {
  const char* what;
  int inputSize;
  int warmUp;
  bool resetHits;  // every hit count 0: the weights stay as they were
  int count;
};

const PredictCase kPredictCases[] = {
    {"1-D", 1, 30, false, 300},
    {"2-D", 2, 60, false, 400},
    {"16-D", 16, 40, false, 200},
    {"100-D", 100, 40, false, 50},
    {"hit counts reset after the weights were set", 2, 40, true, 100},
    {"no neurons", 2, 0, false, 20},
    {"one row", 16, 40, false, 1},
    {"no row leaves stale weights stale", 2, 40, false, 0},
};

// A batch entry point and the one-row call it stands for.
struct PredictBatch {
  const char* name;
  int (*many)(const char*, const double*, int, double*);
  double (*one)(const char*, const double*);
  bool writesWithoutNeurons;  // else it answers KOVA_NO_NEURONS
};

double OnePredict(const char* key, const double* x) {
  return GetPredict(key, x, 0);
}

double OneLogPredict(const char* key, const double* x) {
  double r = kUntouched;
  return GetLogPredict(key, x, &r) == KOVA_OK ? r : kUntouched;
}

const PredictBatch kPredictBatches[] = {
    {"GetPredictMany", GetPredictMany, OnePredict, true},
    {"GetLogPredictMany", GetLogPredictMany, OneLogPredict, false},
};

TEST_F(Twins, PredictBatchesAreTheOneRowCallsInOrder) {
  for (const PredictBatch& batch : kPredictBatches) {
    SCOPED_TRACE(batch.name);
    std::mt19937_64 rng(7);
    for (const PredictCase& c : kPredictCases) {
      SCOPED_TRACE(c.what);
      Grow(c.inputSize, 0.9, c.warmUp);
      if (c.resetHits) {
        for (const char* key : {one_, many_}) {
          CW(key);
          WReset(key);
        }
      }
      // Training after the weights were last set leaves them stale.
      const Stream more = Make(Rows::kFresh, c.warmUp > 0 ? 5 : 0, 100);
      for (int i = 0; i < static_cast<int>(more.times.size()); ++i) {
        TrainNet(one_, Row(more, i), 0, more.times[i]);
        TrainNet(many_, Row(more, i), 0, more.times[i]);
      }
      const std::vector<double> rows =
          PredictRows(c.inputSize, c.count, rng, one_);
      std::vector<double> expected;
      for (int i = 0; i < c.count; ++i) {
        expected.push_back(batch.one(one_, rows.data() + i * c.inputSize));
      }
      std::vector<double> results(static_cast<std::size_t>(c.count) + 1,
                                  kUntouched);
      const bool answers = SizeOfNet(many_) > 0 || batch.writesWithoutNeurons;
      EXPECT_EQ(batch.many(many_, Data(rows), c.count, results.data()),
                answers ? c.count : KOVA_NO_NEURONS);
      for (int i = 0; i < c.count; ++i) {
        ASSERT_TRUE(SameBits(results[i], answers ? expected[i] : kUntouched))
            << "row " << i << ": " << results[i] << " vs " << expected[i];
      }
      EXPECT_EQ(results[c.count], kUntouched) << "written past the rows";
      EXPECT_EQ(TwinsDiffer(0), "");
      TearDown();
    }
  }
}

struct Refusal {
  const char* what;
  std::function<int(const char* key, const char* other)> call;
  int expected;
};

// Each refused call must answer its code and change nothing: not the
// network (staged input, neurons, weights and births), not the results.
class Refusals : public Twins {
 protected:
  // Training after CW leaves the weights stale, so that a GetPredictMany
  // that ran would change them.
  void SetUp() override {
    Grow(2, 0.9, 30);
    for (const char* key : {one_, many_}) {
      CW(key);
      TrainNet(key, rows_.data(), 0, 40);
    }
  }

  void Expect(const std::vector<Refusal>& refusals) {
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(r.what);
      const observed::Registry before = observed::ReadRegistry();
      std::fill(results_.begin(), results_.end(), kUntouched);
      EXPECT_EQ(r.call(many_, unregistered_), r.expected);
      EXPECT_EQ(observed::Difference(before, observed::ReadRegistry()), "");
      for (double v : results_) EXPECT_EQ(v, kUntouched);
      EXPECT_EQ(TwinsDiffer(20), "") << "births differ";
    }
  }

  // Three rows that would each grow a neuron, and what goes with them.
  std::vector<double> rows_ = {-40.0, 40.0, 40.0, -40.0, 90.0, 90.0};
  std::vector<int> values_ = {1, 2, 3};
  std::vector<int> times_ = {50, 51, 52};
  std::vector<double> results_ = std::vector<double>(3);
  char unregistered_[2] = "u";
};

TEST_F(Refusals, TrainNetManyRefusesAWholeBatch) {
  auto withRows = [this](std::vector<double> rows) {
    return [this, rows](const char* key, const char*) {
      return TrainNetMany(key, rows.data(), 3, values_.data(), times_.data(),
                          results_.data());
    };
  };
  Expect({
      {"unknown key, resolved before the null rows",
       [this](const char*, const char* other) {
         return TrainNetMany(other, nullptr, -1, nullptr, nullptr,
                             results_.data());
       },
       KOVA_UNKNOWN_KEY},
      {"rows null",
       [this](const char* key, const char*) {
         return TrainNetMany(key, nullptr, 3, values_.data(), times_.data(),
                             results_.data());
       },
       KOVA_BAD_ARGUMENT},
      {"times null",
       [this](const char* key, const char*) {
         return TrainNetMany(key, rows_.data(), 3, values_.data(), nullptr,
                             results_.data());
       },
       KOVA_BAD_ARGUMENT},
      {"count -1",
       [this](const char* key, const char*) {
         return TrainNetMany(key, rows_.data(), -1, values_.data(),
                             times_.data(), results_.data());
       },
       KOVA_BAD_ARGUMENT},
      {"NaN in the last row", withRows({1, 1, 2, 2, 3, kNaN}),
       KOVA_BAD_ARGUMENT},
      {"+infinity in the middle row", withRows({1, 1, kInf, 2, 3, 3}),
       KOVA_BAD_ARGUMENT},
      {"-infinity in the first row", withRows({-kInf, 1, 2, 2, 3, 3}),
       KOVA_BAD_ARGUMENT},
      {"no row",
       [this](const char* key, const char*) {
         return TrainNetMany(key, rows_.data(), 0, values_.data(),
                             times_.data(), results_.data());
       },
       0},
  });
}

TEST_F(Refusals, PredictBatchesRefuseAWholeBatch) {
  for (const PredictBatch& batch : kPredictBatches) {
    SCOPED_TRACE(batch.name);
    auto many = batch.many;
    Expect({
        {"unknown key, resolved before the null rows",
         [many](const char*, const char* other) {
           return many(other, nullptr, -1, nullptr);
         },
         KOVA_UNKNOWN_KEY},
        {"rows null",
         [this, many](const char* key, const char*) {
           return many(key, nullptr, 3, results_.data());
         },
         KOVA_BAD_ARGUMENT},
        {"results null",
         [this, many](const char* key, const char*) {
           return many(key, rows_.data(), 3, nullptr);
         },
         KOVA_BAD_ARGUMENT},
        {"count -1",
         [this, many](const char* key, const char*) {
           return many(key, rows_.data(), -1, results_.data());
         },
         KOVA_BAD_ARGUMENT},
        {"no row",
         [this, many](const char* key, const char*) {
           return many(key, rows_.data(), 0, results_.data());
         },
         0},
    });
  }
}

}  // namespace

namespace {

// Results overlapping the rows: each result is the one-row call's at its row
// as the batch call found it, wherever the results begin.
TEST_F(Twins, ResultsMayOverlapTheRows) {
  constexpr int kCount = 6;
  for (int inputSize : {1, 3}) {
    SCOPED_TRACE("InputSize " + std::to_string(inputSize));
    Grow(inputSize, 0.9, 20);
    const int span = kCount * inputSize;
    const Stream s = Make(Rows::kMixed, kCount, 100);
    // Where results begin, in doubles from the first row.
    for (int offset : {-(kCount - 1), 0, inputSize - 1, 1, inputSize,
                       span - kCount, span - 1}) {
      SCOPED_TRACE("results at row + " + std::to_string(offset));
      std::vector<double> expected(kCount), area(2 * span + 2 * kCount);
      double* rows = area.data() + kCount;
      ASSERT_EQ(GetPredictMany(one_, s.rows.data(), kCount, expected.data()),
                kCount);
      std::copy(s.rows.begin(), s.rows.end(), rows);
      ASSERT_EQ(GetPredictMany(many_, rows, kCount, rows + offset), kCount);
      for (int i = 0; i < kCount; ++i) {
        EXPECT_TRUE(SameBits(rows[offset + i], expected[i])) << "row " << i;
      }
      std::copy(s.rows.begin(), s.rows.end(), rows);
      ASSERT_EQ(GetLogPredictMany(one_, rows, kCount, expected.data()), kCount);
      ASSERT_EQ(GetLogPredictMany(many_, rows, kCount, rows + offset), kCount);
      for (int i = 0; i < kCount; ++i) {
        EXPECT_TRUE(SameBits(rows[offset + i], expected[i])) << "log row " << i;
      }
      std::vector<double> trained(kCount);
      ASSERT_EQ(TrainNetMany(one_, s.rows.data(), kCount, s.values.data(),
                             s.times.data(), trained.data()),
                kCount);
      std::copy(s.rows.begin(), s.rows.end(), rows);
      ASSERT_EQ(TrainNetMany(many_, rows, kCount, s.values.data(),
                             s.times.data(), rows + offset),
                kCount);
      for (int i = 0; i < kCount; ++i) {
        EXPECT_TRUE(SameBits(rows[offset + i], trained[i])) << "row " << i;
      }
      EXPECT_EQ(TwinsDiffer(0), "");
    }
    TearDown();
  }
}

}  // namespace
