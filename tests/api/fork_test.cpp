// fork() while other threads are in calls: each child must be able to use,
// create and destroy networks, among them the ones it inherited, and must
// exit on its own. A child that has not exited within the time limit is
// counted as hung.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kova.h"

namespace {

constexpr int kTrials = 200;
constexpr auto kChildLimit = std::chrono::seconds(5);

const char sharedKey[] = "shared";
const char churnKeys[2][8] = {"churn0", "churn1"};
const char ownKeys[2][8] = {"own0", "own1"};

double CreateSmall(const char* key) {
  return CreateNet(key, 2, 0.5, 0.7, 0.0, 1000);
}

// What a child does: trains and reads the network it inherited, makes and
// drops one of its own, then destroys the inherited one. 0 when every call
// gave what it should.
int UseNetworksInChild() {
  const double x[2] = {3.0, 4.0};
  const char childKey[] = "child";
  bool ok = TrainNet(sharedKey, x, 1, 1) >= 0.0 && SizeOfNet(sharedKey) > 0;
  ok = ok && CreateSmall(childKey) > 0.0 && TrainNet(childKey, x, 0, 1) == 50.0;
  ok = ok && DestroyNet(childKey) >= 0 && DestroyNet(sharedKey) >= 0;
  return ok ? 0 : 1;
}

// The child's exit status, or -1 when it did not exit in time (it is killed).
int WaitForChild(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Threads that keep the registry lock and the networks' mutexes busy: one
// trains the shared network, two predict on networks of their own, and one
// creates and destroys networks.
class BusyThreads {
 public:
  BusyThreads() {
    CreateSmall(sharedKey);
    threads_.emplace_back([this] { Loop([] { Train(sharedKey); }); });
    for (const char* key : ownKeys) {
      CreateSmall(key);
      Train(key);
      threads_.emplace_back([this, key] { Loop([key] { Predict(key); }); });
    }
    threads_.emplace_back([this] {
      Loop([] {
        for (const char* key : churnKeys) CreateSmall(key);
        for (const char* key : churnKeys) DestroyNet(key);
      });
    });
  }
  ~BusyThreads() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    for (const char* key : ownKeys) DestroyNet(key);
    DestroyNet(sharedKey);
  }

 private:
  static void Train(const char* key) {
    static thread_local int t = 0;
    const double x[2] = {(t % 7) * 0.5, (t % 5) * 0.5};
    TrainNet(key, x, 0, ++t);
  }
  static void Predict(const char* key) {
    const double x[2] = {1.0, 2.0};
    GetPredict(key, x, 0);
  }
  template <typename Call>
  void Loop(Call call) {
    while (!stop_) call();
  }

  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

TEST(Fork, ChildrenUseInheritedAndNewNetworksWhileParentThreadsCall) {
  BusyThreads busy;
  int hung = 0, failed = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(UseNetworksInChild());
    const int status = WaitForChild(child);
    hung += status == -1;
    failed += status > 0;
  }
  EXPECT_EQ(hung, 0) << "of " << kTrials << " children";
  EXPECT_EQ(failed, 0) << "of " << kTrials << " children";
}

}  // namespace
