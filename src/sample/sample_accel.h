// Sample's row functions: one destination row from one sampled source row.
// Each step has a plain C++ reference row (_C) and one row per instruction
// set that has something to offer for it (_Sse2, _Ssse3, _Avx2, _Avx512 for AVX-512BW), all with one
// signature and all writing the reference's bytes, so that tests can hold
// each against the reference whatever processor the accelerated entry would
// pick on. `row` is the row's first block (not its representative pixel),
// `count` the pixels to write; 16-bit rows are moved as bytes and need no
// particular alignment.
#pragma once

#include <cstdint>

#include "../frame/cpu.h"
#include "../frame/tiers.h"
#include "sample_reference.h"

#if ZEMPELC_X86_64
void pelSampleRow8Step2_Sse2(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow8Step2_Avx2(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow8Step3_Ssse3(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow8Step3_Sse2(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow8Step4_Sse2(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow8Step4_Avx2(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow16Step2_Sse2(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow16Step2_Avx2(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow16Step3_Ssse3(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow16Step4_Ssse3(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow16Step3_Sse2(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow16Step4_Sse2(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow16Step4_Avx2(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow8Step2_Avx512(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow8Step3_Avx512(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow8Step4_Avx512(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow16Step2_Avx512(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow16Step3_Avx512(const unsigned char* row, unsigned char* out, int64_t count);
void pelSampleRow16Step4_Avx512(const unsigned char* row, unsigned char* out, int64_t count);
#endif

#if ZEMPELC_X86_64
// A row function and the loop over a call's rows compiled with it inlined.
struct PelSampleRowsPlan;
using PelSampleRowsFn = void (*)(const PelSampleRowsPlan& plan);
struct PelSampleChoice {
    PelSampleRowFn row;  // what the tests hold against the reference
    PelSampleRowsFn rows;
};

// The tier tables (see frame/tiers.h) of 8-bit and 16-bit pixels, keyed by
// the step across.
extern const PelTierTable<PelSampleChoice> kPelSample8Tiers;
extern const PelTierTable<PelSampleChoice> kPelSample16Tiers;
#endif

// The row the accelerated entries use for a step on this processor, or null
// where they decline (a step of 1 copies rows and needs none).
PelSampleRowFn pelSampleRowFor8(int32_t xStep);
PelSampleRowFn pelSampleRowFor16(int32_t xStep);
