// The registry's address table against std::map, through long runs of
// inserts, replacements and erasures that wrap around the array and erase in
// the middle of probe runs.
#include "api/address_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace {

// Addresses in a small array, so that many keys share probe runs.
char arena[4096];

void ExpectSame(const kova::AddressTable& table,
                const std::map<const void*, int>& model, int keys, int stride) {
  for (int i = 0; i < keys * stride; i += stride) {
    const auto it = model.find(arena + i);
    EXPECT_EQ(table.Find(arena + i), it == model.end() ? -1 : it->second)
        << "address " << i;
  }
}

struct Workload {
  const char* name;
  int keys;    // distinct addresses in use
  int stride;  // bytes between them
  int steps;
};

class AddressTableRuns : public testing::TestWithParam<Workload> {};

TEST_P(AddressTableRuns, AgreesWithAnOrderedMap) {
  const Workload run = GetParam();
  kova::AddressTable table;
  std::map<const void*, int> model;
  std::mt19937 random(12345);
  for (int step = 0; step < run.steps; ++step) {
    const void* key =
        arena + run.stride * static_cast<int>(random() % run.keys);
    const int index = static_cast<int>(random() % 1000);
    switch (random() % 4) {
      case 0:
      case 1:
        table.ReserveOneMore();
        table.Insert(key, index);
        model.emplace(key, index);
        break;
      case 2:
        if (model.count(key) != 0) {
          table.Replace(key, index);
          model[key] = index;
        }
        break;
      default:
        table.Erase(key);
        model.erase(key);
    }
    ExpectSame(table, model, run.keys, run.stride);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , AddressTableRuns,
    testing::Values(Workload{"few_keys_crowded", 12, 8, 5000},
                    Workload{"many_keys_grow", 400, 8, 20000},
                    Workload{"one_byte_apart", 300, 1, 20000},
                    Workload{"half_full", 8, 1, 20000},
                    Workload{"page_apart", 4, 1024, 2000}),
    [](const testing::TestParamInfo<Workload>& info) {
      return info.param.name;
    });

// The array follows the number of entries both ways: it gives its memory
// back when it empties, and halves as it thins out, finding every entry left.
TEST(AddressTable, ArrayShrinksWithTheEntries) {
  static char many[100000];
  kova::AddressTable table;
  for (int i = 0; i < 100000; ++i) {
    table.ReserveOneMore();
    table.Insert(many + i, i);
  }
  EXPECT_EQ(table.Capacity(), 262144u);
  for (int i = 0; i < 99990; ++i) table.Erase(many + i);
  EXPECT_LE(table.Capacity(), 128u);
  for (int i = 0; i < 100000; ++i) {
    EXPECT_EQ(table.Find(many + i), i < 99990 ? -1 : i) << i;
  }
  for (int i = 99990; i < 100000; ++i) table.Erase(many + i);
  EXPECT_EQ(table.Capacity(), 0u);
  EXPECT_EQ(table.Find(many), -1);
  table.ReserveOneMore();
  table.Insert(many, 7);
  EXPECT_EQ(table.Find(many), 7);
}

TEST(AddressTable, InsertKeepsTheFirstIndexAndNullIsAKey) {
  kova::AddressTable table;
  EXPECT_EQ(table.Find(nullptr), -1);
  table.Erase(arena);
  table.ReserveOneMore();
  table.Insert(nullptr, 3);
  table.ReserveOneMore();
  table.Insert(nullptr, 7);
  EXPECT_EQ(table.Find(nullptr), 3);
  EXPECT_EQ(table.Find(arena), -1);
}

}  // namespace
