// Counts the allocations made while blocks are processed. The replaced global operators count only
// while the flag is set, so the rest of this executable allocates as usual.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Atomic because an allocation may come from any thread; relaxed order is enough, since the
// counter guards no other data.
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

// Shared by the plain operators. An attempt is counted before malloc runs, so a failed request
// counts too.
void* Allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the throwing operators would take for exhausted memory, so
    // an empty request asks for one byte.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t align)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc may require: 100 bytes
    // at alignment 64 become 163 / 64 * 64 = 128. A size of 0 stays 0 here and is replaced by one
    // alignment unit below.
    const std::size_t rounded = (size + a - 1) / a * a;
    return std::aligned_alloc(a, rounded == 0 ? a : rounded);
}
} // namespace

// Every replaced operator allocates with malloc, so free is the matching release; kept out of
// line so the compiler does not pair it with the new-expression of a caller.
[[gnu::noinline]] static void Release(void* p) noexcept
{
    // Also right for aligned_alloc memory, and does nothing for null, which delete must accept.
    std::free(p);
}

void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    // The throwing forms must not return null, because callers do not test for it.
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form passes a failure on as null.
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
// Types aligned more strictly than the default come through these overloads and would escape the
// count without them.
void* operator new(std::size_t size, std::align_val_t align)
{
    if (void* p = AllocateAligned(size, align))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align)
{
    if (void* p = AllocateAligned(size, align))
        return p;
    throw std::bad_alloc();
}
// Replaced together with the new operators, so that memory from malloc never reaches the library's
// own release.
void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
// The size is ignored, since free finds the block from the pointer alone.
void operator delete(void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    Release(p);
}

TEST(KestrovaneRenderBlock, ProcessingABlockAllocatesNothing)
{
    using namespace enginetest;
    const Stereo in = Programme(2048, 21);
    // Both buffers are made before counting starts, so the harness adds nothing to the count.
    Stereo out{std::vector<double>(2048), std::vector<double>(2048)};
    for (EnginePath path : SupportedPaths())
        for (int voicing = 0; voicing <= 5; ++voicing)
            for (int bypass = 0; bypass < 2; ++bypass)
            {
                SCOPED_TRACE(testing::Message() << PathName(path) << " voicing " << voicing);
                auto plug = MakePlugin();
                plug->SelectEnginePath(path);
                SetParam(*plug, kSaturation, 50.0);
                SetParam(*plug, kPresetSat, voicing);
                SetParam(*plug, kBypass, bypass);
                // Zeroed before the flag goes up, which leaves the plug-in's construction and
                // parameter changes out of the count.
                allocations = 0;
                counting = true;
                for (int done = 0; done < 2048; done += 256)
                {
                    // Pointer arrays on the stack keep the loop free of allocations. The cast is
                    // needed because RenderBlock takes its inputs as non-const pointers.
                    double* inputs[2] = {const_cast<double*>(in.left.data()) + done,
                                         const_cast<double*>(in.right.data()) + done};
                    double* outputs[2] = {out.left.data() + done, out.right.data() + done};
                    plug->RenderBlock(inputs, outputs, 256);
                }
                double* inputs[2] = {const_cast<double*>(in.left.data()),
                                     const_cast<double*>(in.right.data())};
                double* outputs[2] = {out.left.data(), out.right.data()};
                // A block of zero frames has to stay free of allocations as well.
                plug->RenderBlock(inputs, outputs, 0);
                // Lowered before the check, because a failing expectation builds a message and
                // allocates.
                counting = false;
                EXPECT_EQ(allocations.load(), 0);
            }
}
