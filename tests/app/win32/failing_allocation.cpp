// The program's allocations, replaced for the window tests so that one can be made to fail.
#include "failing_allocation.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<DWORD> failingThread{0};

// FailingAllocations: its thread, the least size that fails, what is still spared, what failed.
std::atomic<DWORD> runningOutThread{0};
std::size_t runningOutFrom = 0;
int runningOutSpared = 0;
int runningOutFailed = 0;

}  // namespace

void FailNextAllocation() {
  failingThread = GetCurrentThreadId();
}

FailingAllocations::FailingAllocations(std::size_t bytes, int spared) {
  runningOutFrom = bytes;
  runningOutSpared = spared;
  runningOutFailed = 0;
  runningOutThread = GetCurrentThreadId();
}

FailingAllocations::~FailingAllocations() {
  runningOutThread = 0;
}

int FailingAllocations::Failed() const {
  return runningOutFailed;
}

void* operator new(std::size_t size) {
  DWORD thread = GetCurrentThreadId();
  if (failingThread.load() == thread && failingThread.compare_exchange_strong(thread, 0)) {
    throw std::bad_alloc();
  }
  if (runningOutThread.load() == GetCurrentThreadId() && size >= runningOutFrom) {
    if (runningOutSpared == 0) {
      ++runningOutFailed;
      throw std::bad_alloc();
    }
    --runningOutSpared;
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
