// Processor detection (see cpu.h): CPUID leaves 1 and 7 and the register
// states the operating system saves (XCR0), read once on first use; a wider
// register set counts only when both the processor and the system support
// it. Other processors report none of the x86-64 sets.
#include "cpu.h"

#include "compiler.h"

namespace {

struct CpuFeatures {
    bool ssse3 = false;
    bool avx2 = false;
    bool avx512bw = false;
};

CpuFeatures detect() {
    CpuFeatures f;
#if ZEMPELC_X86_64
    uint32_t r[4];
    pelCpuid(0, 0, r);
    const uint32_t maxLeaf = r[0];
    pelCpuid(1, 0, r);
    const uint32_t leaf1Ecx = r[2];
    f.ssse3 = (leaf1Ecx >> 9) & 1;
    // The wider registers count only when the processor has them and the
    // operating system saves them on a thread switch.
    const bool osxsave = (leaf1Ecx >> 27) & 1;
    const bool avx = (leaf1Ecx >> 28) & 1;
    if (!osxsave || !avx || maxLeaf < 7) return f;
    const uint64_t xcr0 = pelXcr0();
    const bool ymmSaved = (xcr0 & 0x6) == 0x6;    // SSE and AVX state
    const bool zmmSaved = (xcr0 & 0xE6) == 0xE6;  // and opmask, upper ZMM, ZMM16-31
    pelCpuid(7, 0, r);
    const uint32_t leaf7Ebx = r[1];
    f.avx2 = ymmSaved && ((leaf7Ebx >> 5) & 1);
    f.avx512bw = f.avx2 && zmmSaved && ((leaf7Ebx >> 16) & 1) && ((leaf7Ebx >> 30) & 1);
#endif
    return f;
}

// Initialised on first use; the language makes that thread-safe.
const CpuFeatures& features() {
    static const CpuFeatures f = detect();
    return f;
}

}  // namespace

bool pelCpuHasSsse3() { return features().ssse3; }
bool pelCpuHasAvx2() { return features().avx2; }
bool pelCpuHasAvx512bw() { return features().avx512bw; }

const char* pelCpuTierName() {
    if (!ZEMPELC_X86_64) return "none";
    const CpuFeatures& f = features();
    return f.avx512bw ? "avx512bw" : f.avx2 ? "avx2" : f.ssse3 ? "ssse3" : "sse2";
}
