// Loads the built library by file name, as a host does, and finds every
// entry point by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

constexpr const char* kEntryPoints[] = {"CreateNet",
                                        "DestroyNet",
                                        "GetNetsNumber",
                                        "NetName",
                                        "NetNumber",
                                        "SizeOfNet",
                                        "GetInputVectorSize",
                                        "GetSigma2",
                                        "GetMuElement",
                                        "GetXElement",
                                        "GetA",
                                        "Getw",
                                        "TrainNet",
                                        "Shrink",
                                        "GetGaussian",
                                        "GetPredict",
                                        "GetOut",
                                        "GetDet",
                                        "CW",
                                        "WReset",
                                        "AEqual",
                                        "KillWeaks",
                                        "KillOlds",
                                        "DeleteNeuron",
                                        "SaveNet",
                                        "LoadNet"};

TEST(Exports, HostFindsAllEntryPointsAtRunTime) {
  void* lib = dlopen(KOVA_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : kEntryPoints) {
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  using CreateFn = double (*)(const char*, int, double, double, double, int);
  using CountFn = int (*)();
  using DestroyFn = int (*)(const char*);
  auto create = reinterpret_cast<CreateFn>(dlsym(lib, "CreateNet"));
  auto count = reinterpret_cast<CountFn>(dlsym(lib, "GetNetsNumber"));
  auto destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "DestroyNet"));
  static const char key[] = "host";
  EXPECT_EQ(create(key, 2, 0.5, 0.5, 0.1, 10), 1.0);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(destroy(key), 0);
  EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
