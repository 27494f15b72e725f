// The acceleration gate's decision table and the cleanup list.
#include <gtest/gtest.h>

#include "frame/cleanup.h"
#include "frame/gate.h"
#include "support/testing.h"

namespace {

// Drives the gate through combinations of hook and accelerated answer, recording which of its two
// callbacks ran, then runs a cleanup list over three objects whose release answers are chosen per
// row. The hook and the release function are plain function pointers with no context argument, so
// they report through globals that must be set again before each row. The gate test also swaps the
// process-wide hook pointer and puts it back before checking anything.
enum class Hook { Absent, AnswersZero, AnswersNonZero };

struct GateCase {
    Hook hook;
    // What the accelerated callback returns. 0x61F with its low five bits cleared is 0x600, a
    // decline; 0x620 is one step past and stands. 0x10600 still declines because bit 16 isn't
    // looked at, while 0x1600 stands because bit 12 is.
    int32_t accelAnswer;
    bool accelCalled;
    bool kernelCalled;
    int32_t result;
};

// Differs from the numbers written out in the table, so the result shows whose answer was kept.
constexpr int32_t kKernelResult = 7;

// A decline is any answer whose bits 5..15 read 0x600, whatever the sign and
// the low five bits; every other answer stands.
const GateCase kGateCases[] = {
    {Hook::Absent, QIP_E_NO_ACCEL, true, true, kKernelResult},
    {Hook::AnswersZero, QIP_E_NO_ACCEL, true, true, kKernelResult},
    {Hook::AnswersNonZero, QIP_E_NO_ACCEL, false, true, kKernelResult},
    {Hook::AnswersNonZero, 0, false, true, kKernelResult},
    {Hook::Absent, 0, true, false, 0},
    {Hook::Absent, 3, true, false, 3},
    {Hook::Absent, 0x600, true, true, kKernelResult},
    {Hook::Absent, 0x61F, true, true, kKernelResult},
    {Hook::Absent, 0x620, true, false, 0x620},
    {Hook::Absent, 0x5FF, true, false, 0x5FF},
    {Hook::Absent, 0x10600, true, true, kKernelResult},
    {Hook::Absent, ZEM_FAILURE(0x1600), true, false, ZEM_FAILURE(0x1600)},
    {Hook::Absent, ZEM_FAILURE(0x7FFF0605), true, true, kKernelResult},
    {Hook::Absent, zt::kInjected, true, false, zt::kInjected},
};

int32_t hookAnswer = 0;
int hookCalls = 0;
int32_t fakeHook(const wchar_t* name) {
    ++hookCalls;
    EXPECT_STREQ(name, L"routine");
    return hookAnswer;
}

TEST(Gate, DecisionTable) {
    for (const GateCase& c : kGateCases) {
        SCOPED_TRACE(testing::Message() << "hook " << static_cast<int>(c.hook) << " accelerated answer 0x" << std::hex
                                        << static_cast<uint32_t>(c.accelAnswer));
        hookCalls = 0;
        hookAnswer = c.hook == Hook::AnswersNonZero ? 1 : 0;
        // Saved because the pointer outlives this test; a hook left installed would steer later
        // calls.
        const qprt_optimizationInhibitedFn before = qprt_isOptimizationInhibitedFP;
        qprt_isOptimizationInhibitedFP = c.hook == Hook::Absent ? nullptr : fakeHook;
        bool accelCalled = false, kernelCalled = false;
        const int32_t result = pelGate(
            L"routine",
            [&] {
                accelCalled = true;
                return c.accelAnswer;
            },
            [&] {
                kernelCalled = true;
                return kKernelResult;
            });
        qprt_isOptimizationInhibitedFP = before;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(accelCalled, c.accelCalled);
        EXPECT_EQ(kernelCalled, c.kernelCalled);
        // An installed hook is asked exactly once per gate call, even when it forbids
        // acceleration.
        EXPECT_EQ(hookCalls, c.hook == Hook::Absent ? 0 : 1);
    }
}

struct Released {
    std::vector<int> order;
    // Indexed by object id, not by the order of release.
    int32_t answer[3] = {0, 0, 0};
};
Released released;

int32_t releaseOne(void* object) {
    const int id = *static_cast<int*>(object);
    released.order.push_back(id);
    return released.answer[id];
}

TEST(CleanupList, ReleasesNewestFirstAndKeepsTheFirstFailure) {
    int ids[3] = {0, 1, 2};
    struct {
        // A status that already failed is kept over later release failures. Otherwise the first
        // failure in release order wins: in the last row object 2 goes first, so its code beats
        // the one from object 0.
        int32_t start;
        int32_t answers[3];
        int32_t final;
    } cases[] = {
        {0, {0, 0, 0}, 0},
        {5, {0, 0, 0}, 5},
        {0, {0, zt::kInjected, 0}, zt::kInjected},
        {QIP_E_UNBOUND, {zt::kInjected, 0, 0}, QIP_E_UNBOUND},
        {0, {QIP_E_EXPAND_ARG, 0, zt::kInjected}, zt::kInjected},
    };
    for (const auto& c : cases) {
        released = Released{};
        for (int i = 0; i < 3; ++i) released.answer[i] = c.answers[i];
        PelCleanupList<3> list;
        for (int i = 0; i < 3; ++i) list.add(i, &ids[i], releaseOne);
        EXPECT_EQ(list.entries[1].slot, 1);
        EXPECT_EQ(list.entries[1].level, 50);
        int32_t status = c.start;
        // The status is both returned and written back. A failing release doesn't stop the others,
        // and the list is left empty.
        EXPECT_EQ(list.end(&status), c.final);
        EXPECT_EQ(status, c.final);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(released.order, (std::vector<int>{2, 1, 0}));
    }
}

}  // namespace
