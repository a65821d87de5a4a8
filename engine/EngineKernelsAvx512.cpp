// The block kernels for AVX-512 processors; chosen at run time only where the processor has it.
#include "engine/EngineKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
// clang takes the instruction set as an attribute on every function of the file.
#pragma clang attribute push(                                                                      \
    __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma"))), apply_to = function)
#else
#pragma GCC target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma")
#endif
#include <immintrin.h>
#define KV_FUSED_FILTERS 1
#endif

namespace engine_avx512
{
#define KV_VECTOR_DOUBLES 8
#include "engine/EngineKernels.inl"
#undef KV_VECTOR_DOUBLES
} // namespace engine_avx512

#if defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#pragma clang attribute pop
#endif
