// The tool's argument parser at the 32-bit edges: factors, offsets, option
// integers and tile sizes take their largest (and, where signed, smallest)
// values and refuse the next one, including the ones that would wrap to a
// valid value if read into 32 bits (2^32 + 2 as a factor of 2).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cli/args.h"
#include "imageio/error.h"

namespace {

// The parser's return value and its output are checked apart: a row says whether the text is
// taken, and its value counts only when it is. A plus sign and leading zeros are accepted; a
// leading blank, an exponent and a lone minus are not.
TEST(ArgumentEdges, IntegersTakeTheWholeRangeAndNothingBeyond) {
    struct Row {
        const char* text;
        bool accepted;
        int32_t value;
    };
    const Row rows[] = {
        {"2147483647", true, INT32_MAX},
        {"+2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"002147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967297", false, 0},  // 1 in 32 bits
        {"999999999999", false, 0},
        {"18446744073709551617", false, 0},  // 1 in 64 bits
        {"", false, 0},
        {"-", false, 0},
        {"1e3", false, 0},
        {" 1", false, 0},
    };
    for (const Row& r : rows) {
        // No accepted row expects 12345, so a parser that returns true without storing its result
        // fails the value check.
        int32_t got = 12345;
        EXPECT_EQ(cli::parseInt(r.text, INT32_MIN, INT32_MAX, &got), r.accepted) << "'" << r.text << "'";
        if (r.accepted) {
            EXPECT_EQ(got, r.value) << "'" << r.text << "'";
        }
    }
}

// Whether the parser refuses what `call` parses, with a message naming
// `named`.
template <class Call>
void expectRefused(const Call& call, const std::string& named) {
    // Returning without an exception is a non-fatal failure, so a loop over bad texts goes on to
    // the next one. An exception of another type is not caught here and fails the test.
    try {
        call();
        ADD_FAILURE() << "accepted: " << named;
    } catch (const imageio::Error& e) {
        EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
    }
}

TEST(ArgumentEdges, FactorsFromOneTo2147483647) {
    EXPECT_EQ(cli::parseFactor("expand", "2147483647"), INT32_MAX);
    EXPECT_EQ(cli::parseFactor("expand", "1"), 1);
    // Cut to 32 bits, 4294967298 would become 2 and 4294967296 would become 0; 0 and -1 fit in 32
    // bits but lie below the smallest factor.
    for (const char* bad : {"2147483648", "4294967296", "4294967298", "0", "-1"})
        expectRefused([bad] { cli::parseFactor("expand", bad); }, std::string("bad factor '") + bad + "'");
}

std::vector<cli::Option> options() {
    std::vector<cli::Option> o = cli::kOutputOptions;
    o.insert(o.end(), cli::kInputOptions.begin(), cli::kInputOptions.end());
    o.push_back({"--offset", nullptr, true});
    return o;
}

cli::Arguments parse(const std::vector<std::string>& args) { return cli::Arguments("expand", args, options()); }

TEST(ArgumentEdges, OffsetsPagesAndTilesAtTheirLimits) {
    int32_t x = 0, y = 0;
    parse({"--offset", "2147483647,-2147483648"}).offset(&x, &y);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, INT32_MIN);
    // The limits change places, so both halves of the value meet both ends of the range; here the
    // value is attached with an equals sign.
    parse({"--offset=-2147483648,2147483647"}).offset(&x, &y);
    EXPECT_EQ(x, INT32_MIN);
    EXPECT_EQ(y, INT32_MAX);
    for (const char* bad : {"2147483648,0", "0,-2147483649", "4294967296,0", "0,4294967297"})
        expectRefused(
            [bad] {
                int32_t u = 0, v = 0;
                parse({"--offset", bad}).offset(&u, &v);
            },
            std::string("bad --offset '") + bad + "'");

    EXPECT_EQ(parse({"--page", "2147483647"}).integer("--page", 0, INT32_MAX, 0), INT32_MAX);
    expectRefused([] { parse({"--page", "2147483648"}).integer("--page", 0, INT32_MAX, 0); }, "bad --page");

    const imageio::TiffOutput t = parse({"--tile", "65536", "65536"}).tiffOutput(true);
    EXPECT_EQ(t.tileWidth, 65536);
    EXPECT_EQ(t.tileHeight, 65536);
    // All three widths are multiples of 16, so only the range rules them out: 65552 is 65536 + 16,
    // 4294967312 is 2^32 + 16 and would wrap to 16, and 2147483664 is 2^31 + 16.
    for (const char* w : {"65552", "4294967312", "2147483664"})
        expectRefused([w] { parse({"--tile", w, "16"}).tiffOutput(true); }, "bad --tile");
}

}  // namespace
