// Control of the test program's global allocator, which replaces every form of
// operator new and delete. The shared library's allocations resolve to it as
// well, so a test can make memory run out in the middle of any entry point.
#pragma once

namespace failing_allocator {

// The n-th allocation from now (n >= 1) fails, and so does every later one
// until Disarm(): memory that has run out stays out.
void FailAt(long n);
void Disarm();
// Whether an allocation has failed since the last FailAt().
bool Failed();

}  // namespace failing_allocator
