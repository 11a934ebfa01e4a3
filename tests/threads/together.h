// Starting host threads in the tests, on Linux and on Windows alike (the
// MinGW runtime of the Windows build has no std::thread).
#pragma once

#include <functional>
#include <vector>

// Runs every task on a thread of its own, all released at the same moment,
// and returns when all have finished.
void RunTogether(const std::vector<std::function<void()>>& tasks);

// Lets another thread run; for loops that wait on one.
void YieldThread();
