#pragma once
// Per-block loops are compiled once for each processor generation (AVX-512,
// AVX2 with fused multiply-add, and plain x86-64), and the program's loader
// picks the widest the processor has. Other processors get one copy,
// compiled for whatever the compiler targets. Results may differ from one copy to
// another in a float's last bit, never by more than one 16-bit step.
#if defined(__x86_64__)
#define RADIOFX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define RADIOFX_VECTOR_CLONES
#endif

// For a helper of such a loop: inlined into each copy, so that it is
// compiled for that copy's processor too.
#define RADIOFX_INLINE inline __attribute__((always_inline))
