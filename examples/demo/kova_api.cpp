/*
 * Opens a library at run time and fills a KovaApi with its entry points, one Find per symbol,
 * stopping at the first failure with the reason in error.
 */
#include "kova_api.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// Fn is deduced from the field passed in, so each symbol is cast to the type kova.h declares for
// it.
template <typename Fn>
bool Find(void* library, const char* symbol, Fn& fn, std::string& error) {
  fn = reinterpret_cast<Fn>(dlsym(library, symbol));
  if (fn == nullptr) error = std::string("missing entry point ") + symbol;
  return fn != nullptr;
}

}  // namespace

// The library stays loaded until the process ends: the demo's network lives
// in it.
bool LoadKova(const char* name, KovaApi& api, std::string& error) {
  // RTLD_NOW resolves the library's own undefined functions here, so a missing one fails the load
  // instead of a later call.
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    error = dlerror();
    return false;
  }
  return Find(library, "CreateNet", api.createNet, error) &&
         Find(library, "DestroyNet", api.destroyNet, error) &&
         Find(library, "TrainNetMany", api.trainNetMany, error) &&
         Find(library, "SizeOfNet", api.sizeOfNet, error) &&
         Find(library, "Shrink", api.shrink, error) &&
         Find(library, "CW", api.cw, error) &&
         Find(library, "KillWeaks", api.killWeaks, error) &&
         Find(library, "KillOlds", api.killOlds, error) &&
         Find(library, "GetPredictMany", api.getPredictMany, error) &&
         Find(library, "GetSigma2", api.getSigma2, error) &&
         Find(library, "GetMuElement", api.getMuElement, error) &&
         Find(library, "GetA", api.getA, error) &&
         Find(library, "SaveNet", api.saveNet, error);
}

const char* KovaLibraryName() {
  const char* name = std::getenv("KOVA_LIBRARY");
  // An empty KOVA_LIBRARY counts as unset.
  return name == nullptr || *name == '\0' ? "libkova.so.1" : name;
}
