// The optimization hook seen across the shared libraries: the program sets
// the variable the family library exports, the operations in the zempelc
// shared library read it through their import of it, and the routine names
// arrive as the platform's wchar_t strings (16-bit code units on Windows,
// 32-bit elsewhere). Linked against the shared libraries only, so a second
// copy of the variable or a wrong data import shows up as a hook never asked.
#include <zempelc/zempelc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#if defined(_WIN32)
static_assert(sizeof(wchar_t) == 2, "Windows routine names are 16-bit strings");
#endif

namespace {

// The code units of every name the hook was asked about, read one by one up
// to the terminator, and the answer it gives.
std::vector<std::vector<uint32_t>> asked;
int32_t answer = 0;

int32_t recordingHook(const wchar_t* name) {
    std::vector<uint32_t> units;
    for (const wchar_t* p = name; *p != 0; ++p) {
        // Unsigned, whatever the signedness and width of wchar_t.
        units.push_back(static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(*p)));
    }
    asked.push_back(units);
    return answer;
}

std::vector<uint32_t> unitsOf(const char* ascii) {
    std::vector<uint32_t> units;
    for (const char* p = ascii; *p != 0; ++p) units.push_back(static_cast<unsigned char>(*p));
    return units;
}

struct Operation {
    const char* routine;  // the name the hook must be asked about
    int32_t pelSize;
    std::function<int32_t(const qimg_image*, qimg_image*)> run;
};

const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = {
        {"qip_pelExpand", 1, [](const qimg_image* s, qimg_image* d) { return qip_pelExpand8(s, d, 2, 3); }},
        {"qip_pelTranspose8", 1, [](const qimg_image* s, qimg_image* d) { return qip_pelTranspose8(s, d); }},
        {"qip_pelSample", 1, [](const qimg_image* s, qimg_image* d) { return qip_pelSample8(s, d, 2, 2); }},
        {"qip_pelSample16", 2, [](const qimg_image* s, qimg_image* d) { return qip_pelSample16(s, d, 2, 2); }},
        {"qip_pelSpatialAvg", 1, [](const qimg_image* s, qimg_image* d) { return qip_pelSpatialAvg8(s, d, 2, 2); }},
    };
    return all;
}

class DllHook : public ::testing::Test {
protected:
    void SetUp() override {
        asked.clear();
        answer = 0;
    }
    void TearDown() override { qprt_isOptimizationInhibitedFP = nullptr; }

    // Runs op on a 4 x 4 source of its pixel size into an unbound destination.
    int32_t runOn(const Operation& op) {
        std::vector<unsigned char> pixels(static_cast<size_t>(16 * op.pelSize));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 + 1);
        qimg_image source, destination;
        EXPECT_EQ(qimg_image_construct(&source), 0);
        EXPECT_EQ(qimg_image_construct(&destination), 0);
        EXPECT_EQ(qimg_image_assignExternal(&source, op.pelSize, 4, 4, 4, pixels.data()), 0);
        const int32_t status = op.run(&source, &destination);
        qimg_image_destruct(&destination);
        qimg_image_destruct(&source);
        return status;
    }
};

TEST_F(DllHook, RoutineNamesArriveWholeWhateverTheAnswer) {
    for (const Operation& op : operations()) {
        for (int32_t given : {0, 1}) {
            SCOPED_TRACE(std::string(op.routine) + (given ? ", inhibited" : ", not inhibited"));
            asked.clear();
            answer = given;
            qprt_isOptimizationInhibitedFP = recordingHook;
            EXPECT_EQ(runOn(op), 0);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], unitsOf(op.routine));
        }
    }
}

TEST_F(DllHook, RemovedHookIsNoLongerAsked) {
    qprt_isOptimizationInhibitedFP = recordingHook;
    ASSERT_EQ(runOn(operations().front()), 0);
    qprt_isOptimizationInhibitedFP = nullptr;
    for (const Operation& op : operations()) EXPECT_EQ(runOn(op), 0) << op.routine;
    EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
