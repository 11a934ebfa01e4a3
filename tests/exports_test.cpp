// Loads the built library by file name, as a host does, and finds every
// entry point the header declares by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

// The entry points kova.h declares, read from the header itself.
std::vector<std::string> DeclaredEntryPoints() {
  std::ifstream in(KOVA_HEADER_FILE);
  const std::string header((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
  const std::regex declaration(R"(KOVA_CALL\s+(\w+)\s*\()");
  std::vector<std::string> names;
  for (std::sregex_iterator m(header.begin(), header.end(), declaration), end;
       m != end; ++m) {
    names.push_back((*m)[1]);
  }
  return names;
}

TEST(Exports, HostFindsAllEntryPointsAtRunTime) {
  void* lib = dlopen(KOVA_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const std::vector<std::string> names = DeclaredEntryPoints();
  ASSERT_FALSE(names.empty()) << "no declaration read from " KOVA_HEADER_FILE;
  for (const std::string& name : names) {
    EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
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
