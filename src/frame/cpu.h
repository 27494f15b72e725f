// What the processor offers beyond the x86-64 baseline (SSE2), read once.
// Accelerated kernels use wider instructions only when these say so.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#  define ZEMPELC_X86_64 1
#else
#  define ZEMPELC_X86_64 0
#endif

bool pelCpuHasSsse3();
bool pelCpuHasAvx2();
bool pelCpuHasAvx512bw();

// The widest instruction set above that the accelerated entries may pick:
// "avx512bw", "avx2", "ssse3", "sse2" (the x86-64 baseline) or "none" on
// other processors. Tests check it against the processor model they ran on.
const char* pelCpuTierName();
