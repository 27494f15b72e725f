#include "cpu.h"

namespace {

struct CpuFeatures {
    bool ssse3 = false;
    bool avx2 = false;
};

CpuFeatures detect() {
    CpuFeatures f;
#if ZEMPELC_X86_64 && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.avx2 = __builtin_cpu_supports("avx2");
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
