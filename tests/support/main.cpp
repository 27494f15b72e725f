// Test main. With ZEMPELC_TEST_PORTABLE=1 every routine is inhibited through
// the optimization hook, so the whole suite runs on the portable kernels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/testing.h"

namespace {
int32_t inhibitEverything(const wchar_t*) { return 1; }
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* portable = std::getenv("ZEMPELC_TEST_PORTABLE");
    if (portable && portable[0] == '1') qprt_isOptimizationInhibitedFP = inhibitEverything;
    return RUN_ALL_TESTS();
}
