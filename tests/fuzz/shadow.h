// What the fuzzer knows the registry must hold, and the checks that hold
// after every call. A failed check prints what broke and aborts, so that
// libFuzzer keeps the input that broke it.
#pragma once

#include <string>
#include <vector>

#include "observed_state.h"

[[noreturn]] void Fail(const std::string& what);

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Fails when what the accessors show of actual differs from expected in any
// bit.
void CheckSame(const observed::Net& expected, const observed::Net& actual,
               const char* what);

// One registered network: its creation arguments, the time stamps of its
// neurons (which no entry point shows) and its state as last read back.
struct Tracked {
  const char* key;
  int inputSize;
  double threshold;
  double weakLimit;
  int maxAge;
  std::vector<int> born;
  observed::Net state;
};

class Shadow {
 public:
  int Count() const { return static_cast<int>(nets_.size()); }
  // The lowest index registered under key, or -1.
  int IndexOf(const char* key) const;
  // The network key addresses, or null.
  Tracked* Find(const char* key);

  // A network CreateNet has just appended.
  void Created(const char* key, int inputSize, double threshold,
               double weakLimit, int maxAge);
  // DestroyNet has just removed the network key addressed; a network it
  // uncovers under the same key must be as it was left.
  void Destroyed(const char* key);

  // Reads the network back, checks what must hold for every network, and
  // records it as net's state; returns the state it had before.
  observed::Net Reread(Tracked& net);
  // Fails unless the network reads back as it was.
  void CheckUnchanged(Tracked& net);

  // Count, names and lookups of every key the fuzzer uses.
  void CheckRegistry(const char* const* keys, int keyCount) const;
  // Every network no call addressed since it was last read is as it was.
  void CheckEveryNetwork();
  // Destroys every network, checking the counts on the way.
  void DestroyAll();

 private:
  std::vector<Tracked> nets_;
};
