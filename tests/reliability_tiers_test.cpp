// On the processor the suite runs on, every operation's entry takes the row
// function of the widest tier the processor has. The expected row comes from
// the processor's CPUID facts (frame/cpu.h) and the tier table itself: the
// first row made for the key whose tier those facts allow; none of the library's choosing code
// (pelCpuTier, pelTierChoose, the choices made once, the entries) is used
// for it. Bytes alone cannot show a wrong choice (every tier writes the
// same), so the calls are single-stepped (the trap flag) and the row
// functions each entry enters are recorded.
#include <gtest/gtest.h>
#include <zempelc/zempelc.h>
#include <zempelc/zempelc_colour.h>
#include <zempelc/zempelc_threads.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "colour/colour_accel.h"
#include "expand/expand.h"
#include "expand/expand_accel.h"
#include "frame/cpu.h"
#include "frame/tiers.h"
#include "sample/sample.h"
#include "sample/sample_accel.h"
#include "spatialavg/spatialavg_accel.h"
#include "support/testing.h"
#include "threads/pool.h"
#include "threads/run.h"
#include "transpose/transpose_accel.h"

#if ZEMPELC_X86_64 && defined(__linux__) && defined(__GNUC__)
#  include <csignal>
#  include <ucontext.h>
#  define ZEMPELC_TEST_STEPPING 1
#else
#  define ZEMPELC_TEST_STEPPING 0
#endif

#if defined(__SANITIZE_THREAD__)
#  define ZEMPELC_TEST_TSAN 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define ZEMPELC_TEST_TSAN 1
#  endif
#endif
#ifndef ZEMPELC_TEST_TSAN
#  define ZEMPELC_TEST_TSAN 0
#endif
#if defined(__SANITIZE_ADDRESS__)
#  define ZEMPELC_TEST_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define ZEMPELC_TEST_ASAN 1
#  endif
#endif
#ifndef ZEMPELC_TEST_ASAN
#  define ZEMPELC_TEST_ASAN 0
#endif

namespace {

#if ZEMPELC_X86_64

using zt::Plane;
using zt::Rng;

// The widest tier this processor runs, from its CPUID facts.
PelTier tierFromFacts() {
    if (pelCpuHasAvx512bw()) return PelTier::avx512bw;
    if (pelCpuHasAvx2()) return PelTier::avx2;
    if (pelCpuHasSsse3()) return PelTier::ssse3;
    return PelTier::sse2;
}

// A table row with the address of the function an entry calls for it.
struct Row {
    const char* name;
    PelTier tier;
    int32_t keyMin, keyMax;
    uintptr_t fn;
};

template <class Fn, class Address>
std::vector<Row> rowsOf(const PelTierTable<Fn>& table, const Address& address) {
    std::vector<Row> rows;
    for (const auto& r : table) rows.push_back({r.name, r.tier, r.keyMin, r.keyMax, address(r.fn)});
    return rows;
}

template <class Fn>
uintptr_t addressOf(Fn fn) {
    return reinterpret_cast<uintptr_t>(fn);
}

std::vector<Row> expandRows() {
    return rowsOf(kPelExpandRowTiers, [](PelExpandRowFn f) { return addressOf(f); });
}
std::vector<Row> expandStreamRows() {
    return rowsOf(kPelExpandStreamTiers, [](PelExpandStreamFn f) { return addressOf(f); });
}
// Sample's entry runs the row loop compiled with the row inlined (the
// stepping below looks for it).
[[maybe_unused]] std::vector<Row> sampleRows(int32_t pelSize) {
    return rowsOf(pelSize == 1 ? kPelSample8Tiers : kPelSample16Tiers,
                  [](const PelSampleChoice& c) { return addressOf(c.rows); });
}
// Spatial average's entry calls the row's function for the block height.
std::vector<Row> spatialAvgRows() {
    return rowsOf(kPelSpatialAvgTiers, [](PelSpatialAvgRowsForFn f) { return addressOf(f); });
}
std::vector<Row> transposeRows() {
    return rowsOf(kPelTransposeTiers, [](PelTransposeTilesFn f) { return addressOf(f); });
}

// The colour tables' rows (their entries call the row functions by pointer).
template <class Fn>
std::vector<Row> colourRows(const PelTierTable<Fn>& table) {
    return rowsOf(table, [](Fn f) { return addressOf(f); });
}

// The row an entry should take for `key`: the table's first (its order is
// the order of preference) made for the key of a tier the processor runs;
// null where none is.
const Row* best(const std::vector<Row>& rows, int32_t key, PelTier cpu) {
    for (const Row& r : rows)
        if (r.keyMin <= key && key <= r.keyMax && r.tier <= cpu) return &r;
    return nullptr;
}

const char* nameOf(const Row* r) { return r ? r->name : "(none)"; }

// The choices made once and the report name the best row for every key
// (keys above a table's last take the last one's choice).
TEST(TiersOnThisProcessor, ChoicesAndReportNameTheWidestRow) {
    const PelTier cpu = tierFromFacts();
    const PelTierReport report = pelTierReport();
    struct Table {
        const char* operation;
        std::vector<Row> rows;
        int32_t keyFirst, keyLast;
        std::function<uintptr_t(int32_t)> chosen;  // null: not looked up by key outside the entry
    };
    const Table tables[] = {
        {"Expand", expandRows(), kPelExpandRowTiers.keyFirst, kPelExpandRowTiers.keyLast,
         [](int32_t a) { return addressOf(pelExpandRowFor8(a)); }},
        {"Expand streamed", expandStreamRows(), kPelExpandStreamTiers.keyFirst, kPelExpandStreamTiers.keyLast,
         [](int32_t a) { return addressOf(pelExpandStreamFor8(a)); }},
        {"Sample", rowsOf(kPelSample8Tiers, [](const PelSampleChoice& c) { return addressOf(c.row); }),
         kPelSample8Tiers.keyFirst, kPelSample8Tiers.keyLast,
         [](int32_t s) { return addressOf(pelSampleRowFor8(s)); }},
        {"Sample16", rowsOf(kPelSample16Tiers, [](const PelSampleChoice& c) { return addressOf(c.row); }),
         kPelSample16Tiers.keyFirst, kPelSample16Tiers.keyLast,
         [](int32_t s) { return addressOf(pelSampleRowFor16(s)); }},
        {"Spatial average", spatialAvgRows(), kPelSpatialAvgTiers.keyFirst, kPelSpatialAvgTiers.keyLast, nullptr},
        {"Transpose", transposeRows(), kPelTransposeTiers.keyFirst, kPelTransposeTiers.keyLast, nullptr},
    };
    for (const Table& t : tables) {
        size_t lines = 0;
        for (size_t i = 0; i < report.count; ++i) {
            const PelTierLine& l = report.lines[i];
            if (std::string(l.operation) != t.operation) continue;
            ++lines;
            const Row* want = best(t.rows, l.key, cpu);
            EXPECT_STREQ(l.row ? l.row : "(none)", nameOf(want)) << t.operation << " " << l.key;
        }
        EXPECT_EQ(lines, static_cast<size_t>(t.keyLast - t.keyFirst + 1)) << t.operation;
        if (!t.chosen) continue;
        for (int32_t key = t.keyFirst; key <= t.keyLast + 3; ++key) {
            const Row* want = best(t.rows, key > t.keyLast ? t.keyLast : key, cpu);
            EXPECT_EQ(t.chosen(key), want ? want->fn : 0) << t.operation << " " << key << ": want " << nameOf(want);
        }
    }
}

// The colour add-on's report: a line for each key some row of its four
// tables is made for, naming the best row for it.
TEST(TiersOnThisProcessor, ColourReportNamesTheWidestRow) {
    const PelTier cpu = tierFromFacts();
    const PelTierReport report = pelcTierReport();
    const std::pair<const char*, std::vector<Row>> tables[] = {
        {kPelcSampleTiers.operation, colourRows(kPelcSampleTiers)},
        {kPelcExpandTiers.operation, colourRows(kPelcExpandTiers)},
        {kPelcSpatialAvgTiers.operation, colourRows(kPelcSpatialAvgTiers)},
        {kPelcTransposeTiers.operation, colourRows(kPelcTransposeTiers)},
    };
    for (const auto& [operation, rows] : tables) {
        std::vector<int32_t> keys;
        for (const Row& r : rows)
            for (int32_t k = r.keyMin; k <= r.keyMax; ++k)
                if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
        size_t lines = 0;
        for (size_t i = 0; i < report.count; ++i) {
            const PelTierLine& l = report.lines[i];
            if (std::string(l.operation) != operation) continue;
            ++lines;
            EXPECT_NE(std::find(keys.begin(), keys.end(), l.key), keys.end()) << operation << " " << l.key;
            EXPECT_STREQ(l.row ? l.row : "(none)", nameOf(best(rows, l.key, cpu))) << operation << " " << l.key;
        }
        EXPECT_EQ(lines, keys.size()) << operation;
    }
}

#endif  // ZEMPELC_X86_64

#if ZEMPELC_X86_64 && ZEMPELC_TEST_STEPPING

// ---- single-stepping a call ------------------------------------------------

constexpr size_t kMaxTargets = 32;
constexpr greg_t kTrapFlag = 0x100;

uintptr_t targets[kMaxTargets];
volatile sig_atomic_t entered[kMaxTargets];
size_t targetCount = 0;
volatile sig_atomic_t steps = 0;
uintptr_t stopAt = 0;

__attribute__((noinline)) void stopStepping() { asm volatile("" ::: "memory"); }
void (*volatile stop)() = stopStepping;

void onStep(int, siginfo_t*, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    const auto rip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    steps = steps + 1;
    if (rip == stopAt) {
        uc->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
        return;
    }
    for (size_t i = 0; i < targetCount; ++i)
        if (rip == targets[i]) entered[i] = 1;
}

// Which of `rows` the call enters, one flag a row.
std::vector<bool> rowsEntered(const std::vector<Row>& rows, const std::function<void()>& call) {
    struct sigaction action {
    }, before{};
    action.sa_sigaction = onStep;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    EXPECT_EQ(sigaction(SIGTRAP, &action, &before), 0);
    targetCount = rows.size() < kMaxTargets ? rows.size() : kMaxTargets;
    for (size_t i = 0; i < targetCount; ++i) {
        targets[i] = rows[i].fn;
        entered[i] = 0;
    }
    stopAt = reinterpret_cast<uintptr_t>(stopStepping);
    steps = 0;
    // The trap flag set, below the red zone; every instruction from here to
    // stopStepping traps.
    asm volatile("subq $128, %%rsp\n\tpushfq\n\torq $0x100, (%%rsp)\n\tpopfq\n\taddq $128, %%rsp" ::: "memory", "cc");
    call();
    stop();
    sigaction(SIGTRAP, &before, nullptr);
    EXPECT_GT(steps, 0) << "no instruction was stepped";
    std::vector<bool> result(rows.size());
    for (size_t i = 0; i < targetCount; ++i) result[i] = entered[i] != 0;
    return result;
}

// ---- the entries -------------------------------------------------------------

struct EntryCase {
    std::string label;
    std::vector<Row> rows;
    int32_t key;
    std::function<void()> call;
};

// Bands of the threaded entries run on this thread (the trap flag is the
// thread's), several bands a call.
class SteppableThreads {
public:
    SteppableThreads() {
        pelPoolModeForTesting(PelPoolMode::inlineInOrder);
        pelThreadedBandBytesForTesting(1);
    }
    ~SteppableThreads() {
        pelPoolModeForTesting(PelPoolMode::threads);
        pelThreadedBandBytesForTesting(0);
    }
    SteppableThreads(const SteppableThreads&) = delete;
    SteppableThreads& operator=(const SteppableThreads&) = delete;
};

void expectOk(int32_t status, const std::string& label) { EXPECT_GE(status, 0) << label; }

std::vector<EntryCase> entryCases(Rng& rng) {
    std::vector<EntryCase> cases;
    // Planes outlive the calls: each case keeps its own.
    auto plane = [&rng](int32_t cols, int32_t rows, int32_t pelSize) {
        return std::make_shared<Plane>(cols, rows, pelSize, rng);
    };
    for (const int32_t a : {1, 2, 3, 4, 5, 8, 16, 17, 30})
        for (const bool threaded : {false, true}) {
            auto src = plane(48, 3, 1), dst = plane(48 * a, 6, 1);
            const std::string label = std::string(threaded ? "qipt_" : "qip_") + "pelExpandWindow8 a " +
                                      std::to_string(a);
            cases.push_back({label, expandRows(), a, [=] {
                                 const qimg_window s = src->window();
                                 qimg_window d = dst->window();
                                 expectOk(threaded ? qipt_pelExpandWindow8(&s, &d, a, 2, 4)
                                                   : qip_pelExpandWindow8(&s, &d, a, 2),
                                          label);
                             }});
        }
    // Streaming stores, asked for on a small destination whose rows start
    // on cache lines.
    for (const int32_t a : {1, 2, 3, 4}) {
        auto src = std::make_shared<Plane>(128, 2), dst = std::make_shared<Plane>(128 * a, 4);
        const std::string label = "streamed Expand a " + std::to_string(a);
        cases.push_back({label, expandStreamRows(), a, [=] {
                             const qimg_window s = src->window();
                             qimg_window d = dst->window();
                             expectOk(pelExpandAccelUsing8(&s, &d, a, 2, PelExpandStores::streaming), label);
                         }});
    }
    for (const int32_t step : {2, 3, 4, 5})
        for (const bool threaded : {false, true}) {
            auto src = plane(40 * step, 4, 1), dst = plane(40, 2, 1);
            const std::string label = std::string(threaded ? "qipt_" : "qip_") + "pelSampleWindow8 step " +
                                      std::to_string(step);
            cases.push_back({label, sampleRows(1), step, [=] {
                                 const qimg_window s = src->window();
                                 qimg_window d = dst->window();
                                 expectOk(threaded ? qipt_pelSampleWindow8(&s, &d, step, 2, 4)
                                                   : qip_pelSampleWindow8(&s, &d, step, 2),
                                          label);
                             }});
            auto src16 = plane(40 * step, 4, 2), dst16 = plane(40, 2, 2);
            const std::string label16 = std::string(threaded ? "threaded " : "") + "16-bit Sample step " +
                                        std::to_string(step);
            cases.push_back(
                {label16, sampleRows(2), step, [=] {
                     const qimg_window s = src16->window();
                     qimg_window d = dst16->window();
                     const PelThreadedRun run(4);
                     int32_t processed = 0;
                     expectOk(pelSampleWindowCore16(&s, &d, step, 2, &processed, threaded ? &run : nullptr), label16);
                 }});
        }
    for (const int32_t a : {1, 2, 3, 4, 8})
        for (const bool threaded : {false, true}) {
            auto src = plane(64 * a, 4, 1), dst = plane(64, 2, 1);
            const std::string label = std::string(threaded ? "qipt_" : "qip_") + "pelSpatialAvgWindow8 a " +
                                      std::to_string(a);
            cases.push_back({label, spatialAvgRows(), a, [=] {
                                 const qimg_window s = src->window();
                                 qimg_window d = dst->window();
                                 expectOk(threaded ? qipt_pelSpatialAvgWindow8(&s, &d, a, 2, 4)
                                                   : qip_pelSpatialAvgWindow8(&s, &d, a, 2),
                                          label);
                             }});
        }
    // Regions of the direct and the staged strategies (the lines and
    // streamed ones are for regions too large to step through).
    for (const auto& size : {std::pair<int32_t, int32_t>{64, 32}, {160, 128}})
        for (const bool threaded : {false, true}) {
            const int32_t width = size.first, height = size.second;
            auto src = plane(width, height, 1), dst = plane(height, width, 1);
            const auto key = static_cast<int32_t>(pelTransposeStrategyFor8(width, height, width, height));
            const std::string label = std::string(threaded ? "qipt_" : "qip_") + "pelTransposeWindow8 " +
                                      std::to_string(width) + " x " + std::to_string(height) + " strategy " +
                                      std::to_string(key);
            cases.push_back(
                {label, transposeRows(), key, [=] {
                     const qimg_window s = src->window();
                     qimg_window d = dst->window();
                     expectOk(threaded ? qipt_pelTransposeWindow8(&s, &d, 4) : qip_pelTransposeWindow8(&s, &d), label);
                 }});
        }
    return cases;
}

// The colour entries, for every pixel and factor with rows and a few
// without (where none of the table's rows may run).
void addColourCases(Rng& rng, std::vector<EntryCase>& cases) {
    auto plane = [&rng](int32_t cols, int32_t rows, int32_t pelSize) {
        return std::make_shared<Plane>(cols, rows, pelSize, rng);
    };
    const auto add = [&](std::string label, std::vector<Row> rows, int32_t key,
                         std::function<int32_t(const qimg_window*, qimg_window*)> call, std::shared_ptr<Plane> src,
                         std::shared_ptr<Plane> dst) {
        cases.push_back({label, std::move(rows), key, [=] {
                             const qimg_window s = src->window();
                             qimg_window d = dst->window();
                             expectOk(call(&s, &d), label);
                         }});
    };
    for (const int32_t c : {2, 3, 4}) {
        const std::string ch = " channels " + std::to_string(c);
        add(
            "qipc_pelTransposeWindow8" + ch, colourRows(kPelcTransposeTiers), pelcKey(c, 0),
            [c](const qimg_window* s, qimg_window* d) { return qipc_pelTransposeWindow8(s, d, c); }, plane(64, 32, c),
            plane(32, 64, c));
        for (const int32_t step : {2, 3, 4}) {
            add(
                "qipc_pelSampleWindow8 step " + std::to_string(step) + ch, colourRows(kPelcSampleTiers),
                pelcKey(c, step),
                [c, step](const qimg_window* s, qimg_window* d) { return qipc_pelSampleWindow8(s, d, c, step, 2); },
                plane(40 * step, 4, c), plane(40, 2, c));
            add(
                "qipc_pelSampleWindow16 step " + std::to_string(step) + ch, colourRows(kPelcSampleTiers),
                pelcKey(2 * c, step),
                [c, step](const qimg_window* s, qimg_window* d) { return qipc_pelSampleWindow16(s, d, c, step, 2); },
                plane(40 * step, 4, 2 * c), plane(40, 2, 2 * c));
        }
        for (const int32_t a : {2, 3, 4, 5}) {
            add(
                "qipc_pelExpandWindow8 a " + std::to_string(a) + ch, colourRows(kPelcExpandTiers), pelcKey(c, a),
                [c, a](const qimg_window* s, qimg_window* d) { return qipc_pelExpandWindow8(s, d, c, a, 2); },
                plane(48, 3, c), plane(48 * a, 6, c));
            add(
                "qipc_pelSpatialAvgWindow8 a " + std::to_string(a) + ch, colourRows(kPelcSpatialAvgTiers),
                pelcKey(c, a),
                [c, a](const qimg_window* s, qimg_window* d) { return qipc_pelSpatialAvgWindow8(s, d, c, a, 2); },
                plane(64 * a, 4, c), plane(64, 2, c));
        }
    }
}

TEST(TiersOnThisProcessor, EachEntryEntersTheWidestRow) {
    if (ZEMPELC_TEST_TSAN) GTEST_SKIP() << "single-stepping under ThreadSanitizer's signal handling";
    // The choice does not depend on the build; stepping every check of an
    // instrumented build takes half a minute.
    if (ZEMPELC_TEST_ASAN) GTEST_SKIP() << "single-stepping an instrumented build";
    const char* portable = std::getenv("ZEMPELC_TEST_PORTABLE");
    if (portable && portable[0] == '1') GTEST_SKIP() << "the accelerated kernels are inhibited in this run";
    const PelTier cpu = tierFromFacts();
    Rng rng(31);
    const SteppableThreads steppable;
    std::vector<EntryCase> cases = entryCases(rng);
    addColourCases(rng, cases);
    for (const EntryCase& c : cases) {
        const Row* want = best(c.rows, c.key, cpu);
        const std::vector<bool> got = rowsEntered(c.rows, c.call);
        std::string names;
        for (size_t i = 0; i < c.rows.size(); ++i)
            if (got[i]) names += std::string(" ") + c.rows[i].name;
        if (want) {
            EXPECT_TRUE(got[static_cast<size_t>(want - c.rows.data())])
                << c.label << ": want " << want->name << ", entered:" << names;
        } else {
            EXPECT_EQ(names, "") << c.label << ": no row runs for this key here";
        }
    }
}

#endif  // ZEMPELC_X86_64 && ZEMPELC_TEST_STEPPING

}  // namespace
