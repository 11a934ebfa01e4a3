/*
 * Gives each task a thread and holds the threads at a shared countdown until the last one has
 * arrived, so that the tasks overlap, then waits for them all.
 */
#include "together.h"

#include <atomic>
#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <thread>
#endif

namespace {

struct Start {
  const std::function<void()>* task;
  std::atomic<int>* waiting;
};

void RunWhenAllReady(const Start& start) {
  // With three tasks the count goes 3, 2, 1, 0; no task begins before the last thread's decrement.
  start.waiting->fetch_sub(1);
  while (start.waiting->load() > 0) YieldThread();
  (*start.task)();
}

#if defined(_WIN32)
DWORD WINAPI ThreadMain(LPVOID start) {
  RunWhenAllReady(*static_cast<const Start*>(start));
  return 0;
}
#endif

}  // namespace

#if defined(_WIN32)

void YieldThread() { SwitchToThread(); }

void RunTogether(const std::vector<std::function<void()>>& tasks) {
  std::atomic<int> waiting{static_cast<int>(tasks.size())};
  // Filled completely before the first thread starts, since growing the vector could move a Start
  // whose address a thread holds.
  std::vector<Start> starts;
  for (const auto& task : tasks) starts.push_back({&task, &waiting});
  std::vector<HANDLE> threads;
  for (Start& start : starts) {
    HANDLE thread = CreateThread(nullptr, 0, ThreadMain, &start, 0, nullptr);
    if (thread == nullptr) std::abort();  // the others would wait for ever
    threads.push_back(thread);
  }
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

#else

void YieldThread() { std::this_thread::yield(); }

void RunTogether(const std::vector<std::function<void()>>& tasks) {
  std::atomic<int> waiting{static_cast<int>(tasks.size())};
  std::vector<std::thread> threads;
  for (const auto& task : tasks) {
    // The thread keeps its own copy of this temporary Start; the task and counter it points to
    // outlive the thread because of the joins below.
    threads.emplace_back(RunWhenAllReady, Start{&task, &waiting});
  }
  for (std::thread& thread : threads) thread.join();
}

#endif
