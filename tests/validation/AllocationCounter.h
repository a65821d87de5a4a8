#pragma once
// Counts the global operator new and delete calls a thread makes while its counting flag is set.
// The replacement lives in this executable, so it also serves the dlopen'ed bundle.

#include <cstdint>

namespace validation
{
// Calls of operator new and delete (every form) made by the calling thread while counting.
struct AllocationTally
{
    int64_t allocations = 0;
    int64_t frees = 0;
};

// Counts on the calling thread for as long as it lives; scopes do not nest.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount() noexcept;
    ScopedAllocationCount(const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;

    AllocationTally Tally() const noexcept;

private:
    AllocationTally start;
};
} // namespace validation
