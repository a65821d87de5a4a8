// The block kernels for every x86-64 processor (SSE2).
#include "engine/EngineKernels.h"

namespace engine_baseline
{
#define KV_VECTOR_DOUBLES 2
#include "engine/EngineKernels.inl"
#undef KV_VECTOR_DOUBLES
} // namespace engine_baseline
