/*
 * Replaces the global operator new and delete so that a test can measure how much a piece of code
 * allocates. All forms lead to one allocating and one freeing helper, which add to per-thread
 * totals only while that thread's flag is set. A scope object sets the flag, remembers the totals
 * at its start and reports the difference. The totals are never reset, so a scope must be read on
 * the thread that created it.
 */
#include "validation/AllocationCounter.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace
{
// Per thread: a flag and the running totals. Plain thread_local data: the audio thread of one
// test never reads another thread's counts.
thread_local bool tCounting = false;
thread_local int64_t tAllocations = 0;
thread_local int64_t tFrees = 0;

void* Allocate(std::size_t size, std::size_t alignment)
{
    if (tCounting)
        ++tAllocations;
    // A request for zero bytes must still yield a distinct non-null pointer, which malloc(0) does
    // not promise.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    // The forms without an alignment pass 0 and take the malloc branch. The other branch rounds
    // the size up to a multiple of the alignment: 100 bytes at 64 become 128.
    if (alignment <= alignof(std::max_align_t))
        p = std::malloc(size);
    else
        p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (!p)
    {
        // A test process out of memory has nothing sensible left to do.
        std::fputs("validation allocator: out of memory\n", stderr);
        std::abort();
    }
    return p;
}

void Free(void* p) noexcept
{
    // Deleting null is legal and releases nothing, so it is not counted.
    if (!p)
        return;
    if (tCounting)
        ++tFrees;
    std::free(p);
}
} // namespace

namespace validation
{
// The start totals are copied before the flag is raised, so they exclude everything the scope
// counts.
ScopedAllocationCount::ScopedAllocationCount() noexcept : start{tAllocations, tFrees}
{
    tCounting = true;
}

ScopedAllocationCount::~ScopedAllocationCount() noexcept
{
    tCounting = false;
}

AllocationTally ScopedAllocationCount::Tally() const noexcept
{
    return AllocationTally{tAllocations - start.allocations, tFrees - start.frees};
}
} // namespace validation

void* operator new(std::size_t size)
{
    return Allocate(size, 0);
}
void* operator new[](std::size_t size)
{
    return Allocate(size, 0);
}
// The nothrow forms share the helper, so they abort on exhaustion instead of returning null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept
{
    Free(p);
}
void operator delete[](void* p) noexcept
{
    Free(p);
}
// Size and alignment can be ignored in all these forms, because free releases memory from both
// malloc and aligned_alloc.
void operator delete(void* p, std::size_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(p);
}
