// Memory running out, on request, for the window tests.
#pragma once

#include <cstddef>

// The calling thread's next allocation through operator new throws std::bad_alloc.
void FailNextAllocation();

// While one lives, the calling thread's allocations through operator new of at least `bytes`
// throw std::bad_alloc, once the first `spared` of them have been made: memory that runs out
// part of the way through.
class FailingAllocations {
 public:
  explicit FailingAllocations(std::size_t bytes, int spared = 0);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // How many have thrown so far.
  int Failed() const;
};
