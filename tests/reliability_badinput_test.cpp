// Bad input across the exports: negative, zero and overflowing factors,
// coordinates near the 32-bit limits, empty windows, windows of the wrong
// pixel size, an unbound source, windows and images sharing one buffer, null
// pointers. Each row names the export, how its valid default call is spoilt
// and the documented status. A refusal leaves nothing half-done: no pixel of
// any buffer, no record, no transform and no answer changes, an unbound
// destination stays unbound, and nothing stays allocated. The few rows that
// are served check what they write.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "expand/expand.h"
#include "sample/sample.h"
#include "spatialavg/spatialavg.h"
#include "support/testing.h"
#include "transpose/transpose.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zt::Plane;

// The values double as indexes into the table in exportName, so a new export has to take the same
// place in both lists. It also needs a branch in call, and one in callCore if it takes windows.
enum class Export {
    ExpandWindow,
    Expand,
    ExpandQuery,
    TransposeWindow,
    Transpose,
    SampleWindow,
    Sample8,
    Sample16,
    SampleQuery,
    SpatialAvgWindow,
    SpatialAvg,
    SpatialAvgQuery,
};

// Lets build choose the destination's shape: transposing swaps columns and rows, so 12 x 10 pixels
// need 10 x 12.
bool isTranspose(Export e) { return e == Export::TransposeWindow || e == Export::Transpose; }

// What is built before a row spoils it.
struct Params {
    int32_t sourcePel = 0;  // 0: the export's own pixel size
    // Same convention as sourcePel. Params{0, 2} on Transpose, for example, gives a source of
    // 1-byte pixels and a destination of 2-byte pixels.
    int32_t destinationPel = 0;
    // The source plane is built all the same, so the byte comparisons after the call still have
    // something to look at; just the image record is left without pixels.
    bool unboundSource = false;
    // As for the source, the plane exists but the record does not refer to it. After a refusal the
    // record is compared with its copy, which is how a destination bound too early would show.
    bool unboundDestination = false;
};

// The destination's image-from-client transform before the call.
const qmath_xformLinear kDestinationXform{4, 0, 0, 5, 11, 13};

// The inputs of one call. The valid default: a 12 x 10 source at image (0, 0)
// and a bound destination at (0, 0) (10 x 12 for Transpose, 8 x 8 otherwise),
// factors 2 and 2, on planes of random pixels with guard bytes.
struct Inputs {
    // These own the pixels that the default windows and images below describe, so they have to
    // live as long as those are in use.
    std::unique_ptr<Plane> src, dst;
    // Plain descriptions that a row can spoil field by field. The export sees such a change
    // because swp and dwp point here unless the row redirects them.
    qimg_window sw{}, dw{};
    qimg_image si{}, di{};
    // A marker that no call has written yet. The test compares against the same four literals
    // after the call, so the values here and there have to change together.
    qstd_rect32 out{-5, -5, -5, -5};
    // The x and y factors or steps, in that order. Both Transpose exports ignore them.
    int32_t a = 2, b = 2;
    // What the export is handed; rows may point these elsewhere or at null.
    const qimg_window* swp = nullptr;
    // May be pointed at sw to pass one window as both sides, which is how the in-place and overlap
    // rows work.
    qimg_window* dwp = nullptr;
    const qimg_image* sip = nullptr;
    // May be pointed at si to pass one image record as both source and destination.
    qimg_image* dip = nullptr;
    // Used by the three queries alone; a row sets it to null to ask for an answer with nowhere to
    // put it.
    qstd_rect32* outp = nullptr;
};

// Builds the valid default call for one export. What depends on how planes and records are made,
// namely pixel sizes and unbound images, comes in through Params; the rest is spoilt afterwards by
// the row. The caller has to destruct both image records when done.
std::unique_ptr<Inputs> build(Export e, const Params& p) {
    // The fixed seed makes two builds with the same arguments hold the same pixels. asAtTheOrigin
    // relies on this when it compares a second build with the row's result.
    zt::Rng rng(2027);
    auto in = std::make_unique<Inputs>();
    // Sample16 is the one export here whose own pixels take two bytes; the queries are built on
    // 1-byte planes.
    const int32_t pel = e == Export::Sample16 ? 2 : 1;
    // The rows are 14 pixels apart though 12 wide, so two padding pixels per row would show a
    // write past the right edge. averagedInPlace counts on this 14. The source draws from the
    // generator before the destination, and swapping the two would change the pixels of both.
    in->src = std::make_unique<Plane>(12, 10, p.sourcePel ? p.sourcePel : pel, 14, rng);
    // With factors 2 and 2 a shrinking call yields 6 x 5 pixels, which fit in the 8 x 8
    // destination with room to spare. An enlarging one yields 24 x 20, so there the destination
    // window cuts the result.
    in->dst = isTranspose(e) ? std::make_unique<Plane>(10, 12, p.destinationPel ? p.destinationPel : pel, rng)
                             : std::make_unique<Plane>(8, 8, p.destinationPel ? p.destinationPel : pel, rng);
    in->sw = in->src->window(0, 0);
    in->dw = in->dst->window(0, 0);
    // An unbound record replaces the bound one from the start, rather than being released later,
    // so it owns nothing that would disturb the allocation count.
    in->si = p.unboundSource ? zt::unboundImage() : zt::imageOn(*in->src, 0, 0);
    in->di = p.unboundDestination ? zt::unboundImage() : zt::imageOn(*in->dst, 0, 0);
    // Set on unbound destinations too, so that after a refusal there is a distinctive transform to
    // find again, not just a default one.
    zt::setImageFromClient(in->di, kDestinationXform);
    // From here on the object points into itself. Moving an Inputs would leave these pointers on
    // the old object, so it is kept on the heap and handed around by its unique_ptr.
    in->swp = &in->sw;
    in->dwp = &in->dw;
    in->sip = &in->si;
    in->dip = &in->di;
    in->outp = &in->out;
    return in;
}

// Goes through the pointers, not the records, so that a null or redirected pointer reaches the
// export exactly as the row set it. The return value is the export's status, negative for a
// refusal.
int32_t call(Export e, Inputs& in) {
    switch (e) {
        case Export::ExpandWindow: return qip_pelExpandWindow8(in.swp, in.dwp, in.a, in.b);
        case Export::Expand: return qip_pelExpand8(in.sip, in.dip, in.a, in.b);
        case Export::ExpandQuery: return qip_pelExpand_getOneSourceDestRect(in.sip, in.dip, in.a, in.b, in.outp);
        case Export::TransposeWindow: return qip_pelTransposeWindow8(in.swp, in.dwp);
        case Export::Transpose: return qip_pelTranspose8(in.sip, in.dip);
        case Export::SampleWindow: return qip_pelSampleWindow8(in.swp, in.dwp, in.a, in.b);
        case Export::Sample8: return qip_pelSample8(in.sip, in.dip, in.a, in.b);
        case Export::Sample16: return qip_pelSample16(in.sip, in.dip, in.a, in.b);
        case Export::SampleQuery: return qip_pelSample_getOneSourceDestRect(in.sip, in.dip, in.a, in.b, in.outp);
        case Export::SpatialAvgWindow: return qip_pelSpatialAvgWindow8(in.swp, in.dwp, in.a, in.b);
        case Export::SpatialAvg: return qip_pelSpatialAvg8(in.sip, in.dip, in.a, in.b);
        case Export::SpatialAvgQuery:
            return qip_pelSpatialAvg_getOneSourceDestRect(in.sip, in.dip, in.a, in.b, in.outp);
    }
    // Reached for no listed enumerator; it gives the function a value on the path after the
    // switch.
    return 0;
}

// The internal function behind a window export, on the same inputs: false
// for the other exports. `flag` is what it reports besides the status:
// whether it processed a region (Transpose: whether the region is empty,
// -1 while it is not known).
bool callCore(Export e, Inputs& in, int32_t* status, int32_t* flag) {
    // The four window exports each have a core function taking the same windows. Its flag is
    // written through the pointer, so the caller's starting value remains visible if the core
    // leaves it alone.
    switch (e) {
        case Export::ExpandWindow: *status = pelExpandWindowCore8(in.swp, in.dwp, in.a, in.b, flag); return true;
        case Export::TransposeWindow: *status = pelTransposeWindowCore8(in.swp, in.dwp, flag); return true;
        case Export::SampleWindow: *status = pelSampleWindowCore8(in.swp, in.dwp, in.a, in.b, flag); return true;
        case Export::SpatialAvgWindow:
            *status = pelSpatialAvgWindowCore8(in.swp, in.dwp, in.a, in.b, flag);
            return true;
        // Image exports and queries: status and flag stay as they were, and the false result tells
        // the test to skip both checks.
        default: return false;
    }
}

const char* exportName(Export e) {
    // Kept in the order of Export's enumerators, since the lookup is by position.
    static const char* const names[] = {
        "qip_pelExpandWindow8",     "qip_pelExpand8",     "qip_pelExpand_getOneSourceDestRect",
        "qip_pelTransposeWindow8",  "qip_pelTranspose8",  "qip_pelSampleWindow8",
        "qip_pelSample8",           "qip_pelSample16",    "qip_pelSample_getOneSourceDestRect",
        "qip_pelSpatialAvgWindow8", "qip_pelSpatialAvg8", "qip_pelSpatialAvg_getOneSourceDestRect"};
    return names[static_cast<int>(e)];
}

// A window on the source's plane seen upside down (negative stride): the
// same memory described from another buffer origin.
qimg_window flippedView(Plane& p, int32_t col, int32_t row, int32_t width, int32_t height) {
    // Begins at the plane row that counts as `row` from the bottom. In a plane of 10 rows, row 0
    // starts at plane row 9, and ten steps upwards end at plane row 0.
    qimg_window w = p.window(col, p.rows() - 1 - row, width, height, 0, 0);
    // The row is now counted from the flipped buffer's first row, which is the plane's last one,
    // so the value that came with the upright window no longer fits.
    w.rootY = row;
    // Stepping to the next row of the view now goes back in memory, so the view covers the same
    // bytes as the upright one while starting at a different address.
    w.stride = -p.stride();
    return w;
}

// What a row checks once the call is served (the status is not negative).
using Served = std::function<void(Inputs& in, const Bytes& sourceBefore, const Bytes& destinationBefore)>;

// Nothing written anywhere.
void writesNothing(Inputs& in, const Bytes& sourceBefore, const Bytes& destinationBefore) {
    // Compares the planes' whole storage, guard bytes and row padding included, and not just the
    // pixels inside the windows.
    EXPECT_TRUE(in.src->bytes() == sourceBefore);
    EXPECT_TRUE(in.dst->bytes() == destinationBefore);
}

// The source plane, averaged in place into its own top-left 6 x 5 pixels by
// 2 x 2 blocks, as two separate buffers would give it.
void averagedInPlace(Inputs& in, const Bytes& sourceBefore, const Bytes&) {
    // Starting from the old bytes means that whatever lies outside the 6 x 5 result, such as
    // padding, guards and the rest of the source, is expected to stay as it was.
    Bytes expected = sourceBefore;
    // Position of a 1-byte pixel in the plane's storage: the leading guard, then 14 bytes per row.
    // Column 2 of row 3 lies 3 * 14 + 2 = 44 bytes after the guard.
    const auto at = [&](int32_t c, int32_t r) { return Plane::kGuard + static_cast<size_t>(r * 14 + c); };
    for (int32_t v = 0; v < 5; ++v)
        for (int32_t u = 0; u < 6; ++u) {
            // Reads the bytes from before the call, not `expected`, because the results overwrite
            // pixels that belong to other blocks. Pixel (1, 0), for one, receives a result but is
            // also part of block (0, 0).
            const int sum = sourceBefore[at(2 * u, 2 * v)] + sourceBefore[at(2 * u + 1, 2 * v)] +
                            sourceBefore[at(2 * u, 2 * v + 1)] + sourceBefore[at(2 * u + 1, 2 * v + 1)];
            // The division drops the fraction: a block of 1, 2, 2 and 2 sums to 7 and gives 1.
            // Four bytes reach 1020 at most, and the quotient fits a byte again.
            expected[at(u, v)] = static_cast<unsigned char>(sum / 4);
        }
    EXPECT_TRUE(in.src->bytes() == expected);
}

// The same pixels as the default call at the origin: windows far out in the
// coordinate range, shifted by an even amount, must give the same result.
void asAtTheOrigin(Export e, Inputs& in) {
    // A fresh default build has the same pixels as the row's planes before its call, thanks to the
    // fixed seed. Differences after both calls can therefore come from the coordinates alone.
    auto origin = build(e, Params{});
    ASSERT_EQ(call(e, *origin), 0);
    // The whole storage is compared, so the pixels around the result have to agree as well, not
    // just the result.
    EXPECT_TRUE(in.dst->bytes() == origin->dst->bytes());
    // The test counts live allocations once the row's check has returned, so this second pair of
    // records has to be released here.
    qimg_image_destruct(&origin->di);
    qimg_image_destruct(&origin->si);
}

// Stands for "no flag stated". It has to stay a value that a core function does not report, since
// the test uses it to decide whether to run the core on a served row.
constexpr int32_t kRefusalFlag = INT32_MIN;

// One row of the table. Rows are written as positional braces, so the order of the fields is part
// of the format: a row that sets outWritten also has to spell out params and served, and a new
// field belongs at the end or needs the rows revised.
struct BadCase {
    // Shown with the export's name when a row fails. Names may repeat, even for one export,
    // because the test name also carries an index.
    std::string name;
    Export which;
    // Runs once, after build and before the test takes its copies, so whatever it changes counts
    // as the state before the call.
    std::function<void(Inputs&)> spoil;
    // Compared exactly, not just by sign: different causes give different codes, such as an
    // argument refusal and a range refusal of the same export.
    int32_t status;
    Params params{};
    // Runs when the call did not refuse. The default suits empty windows and steps larger than the
    // window, where success means that no pixel changes.
    Served served = writesNothing;
    bool outWritten = false;  // a query that fails after writing its answer
    // Window exports: the flag the internal function reports; by default
    // checked on refusals only, with nothing processed (Transpose: the
    // region not known, the flag left at -1). Refusals for shared pixels come
    // once the region is known to be non-empty.
    int32_t coreFlag = kRefusalFlag;
};

// A row whose internal function reports `flag`, also when it is served.
BadCase withCoreFlag(BadCase c, int32_t flag) {
    // The row arrives by value, so only this copy changes. Setting the last field here spares the
    // table from spelling out the ones before it.
    c.coreFlag = flag;
    return c;
}

// Served, with an answer of no width.
void answersNoWidth(Inputs& in, const Bytes& sourceBefore, const Bytes& destinationBefore) {
    writesNothing(in, sourceBefore, destinationBefore);
    // Just the width is held to zero or less; the other fields of the answer are not prescribed.
    EXPECT_LE(in.out.width, 0) << zt::describe(in.out);
}

// The margin is small enough for the other default sizes as well: adding the 10 rows of the source
// or the 8 columns of a destination also passes INT32_MAX.
constexpr int32_t kNearMax = INT32_MAX - 4;      // x + 12 leaves the range
// The value is 2147483634, and adding 12 gives 2147483646, one below the limit. Being even, it
// halves exactly to 1073741817, so 2 x 2 blocks fall on the same pixels as at the origin.
constexpr int32_t kEvenFarOut = INT32_MAX - 13;  // even, and x + 12 stays in range

// Lambdas spoil what can be changed in a finished call, while Params covers what has to be built
// differently. A status of 0 sends the row to its served check; a negative one makes the test
// insist that nothing changed.
const BadCase kCases[] = {
    // Factors.
    {"negative x factor", Export::ExpandWindow, [](Inputs& in) { in.a = -1; }, QIP_E_EXPAND_ARG},
    {"zero y factor", Export::ExpandWindow, [](Inputs& in) { in.b = 0; }, QIP_E_EXPAND_ARG},
    {"most negative factor", Export::ExpandWindow, [](Inputs& in) { in.a = INT32_MIN; }, QIP_E_EXPAND_ARG},
    {"factor times coordinate beyond 32 bits", Export::ExpandWindow,
     [](Inputs& in) {
         // With the factor below, the left edge alone is too large: 8 * 536870911 = 4294967288. At
         // the default x of 0 just the right edge would overflow.
         in.sw.x = 8;
         in.a = INT32_MAX / 4;
     },
     QIP_E_EXPAND_ARG},
    {"zero factor, unbound destination", Export::Expand, [](Inputs& in) { in.a = 0; }, QIP_E_EXPAND_ARG,
     Params{0, 0, false, true}},
    {"negative factor, bound destination", Export::Expand, [](Inputs& in) { in.b = -2; }, QIP_E_EXPAND_ARG},
    {"factor times width beyond 32 bits, unbound destination", Export::Expand, [](Inputs& in) { in.a = 1 << 30; },
     QIP_E_EXPAND_ARG, Params{0, 0, false, true}},
    {"zero factor", Export::ExpandQuery, [](Inputs& in) { in.b = 0; }, QIP_E_EXPAND_ARG},
    {"factor times width beyond 32 bits", Export::ExpandQuery, [](Inputs& in) { in.a = 1 << 30; },
     QIP_E_EXPAND_ARG},
    {"negative step", Export::SampleWindow, [](Inputs& in) { in.a = -3; }, QIP_E_SAMPLE_ARG},
    {"zero step", Export::SampleWindow, [](Inputs& in) { in.b = 0; }, QIP_E_SAMPLE_ARG},
    {"step larger than the window: no whole block", Export::SampleWindow, [](Inputs& in) { in.a = INT32_MAX; }, 0},
    {"negative step, unbound destination", Export::Sample16, [](Inputs& in) { in.b = -1; }, QIP_E_SAMPLE_ARG,
     Params{0, 0, false, true}},
    {"zero step", Export::SampleQuery, [](Inputs& in) { in.a = 0; }, QIP_E_SAMPLE_ARG},
    {"block start beyond 32 bits", Export::SampleWindow,
     [](Inputs& in) {
         // The window itself is valid, ending at 2147483639. The first multiple of 64 at or after
         // its left edge 2147483627 is 2147483648, one more than 32 signed bits hold.
         in.sw.x = INT32_MAX - 20;
         in.a = 64;
     },
     QIP_E_SAMPLE_ARG},
    {"block start beyond 32 bits", Export::SpatialAvgWindow,
     [](Inputs& in) {
         // The same arithmetic on the y axis: 10 rows from 2147483627 end in range, but the next
         // multiple of 64 is 2147483648.
         in.sw.y = INT32_MAX - 20;
         in.b = 64;
     },
     QIP_E_SPATIALAVG_ARG},
    {"negative factor", Export::SpatialAvgWindow, [](Inputs& in) { in.b = -1; }, QIP_E_SPATIALAVG_ARG},
    {"zero factor", Export::SpatialAvgWindow, [](Inputs& in) { in.a = 0; }, QIP_E_SPATIALAVG_ARG},
    {"zero factor, unbound destination", Export::SpatialAvg, [](Inputs& in) { in.b = 0; }, QIP_E_SPATIALAVG_ARG,
     Params{0, 0, false, true}},
    {"negative factor, bound destination", Export::SpatialAvg, [](Inputs& in) { in.a = -4; },
     QIP_E_SPATIALAVG_ARG},
    {"zero factor", Export::SpatialAvgQuery, [](Inputs& in) { in.a = 0; }, QIP_E_SPATIALAVG_ARG},
    {"negative y factor", Export::ExpandWindow, [](Inputs& in) { in.b = -2; }, QIP_E_EXPAND_ARG},
    {"zero x factor", Export::ExpandWindow, [](Inputs& in) { in.a = 0; }, QIP_E_EXPAND_ARG},
    {"largest factor", Export::ExpandWindow, [](Inputs& in) { in.a = INT32_MAX; }, QIP_E_EXPAND_ARG},
    {"small factor times source x beyond 32 bits", Export::ExpandWindow, [](Inputs& in) { in.sw.x = INT32_MAX - 12; },
     QIP_E_EXPAND_ARG},
    {"negative factor, unbound destination", Export::Expand, [](Inputs& in) { in.b = -1; }, QIP_E_EXPAND_ARG,
     Params{0, 0, false, true}},
    {"small factor times source offset beyond 32 bits, unbound destination", Export::Expand,
     [](Inputs& in) { in.si.offsetX = INT32_MAX - 12; }, QIP_E_EXPAND_ARG, Params{0, 0, false, true}},
    {"zero x step, unbound destination", Export::SampleQuery,
     [](Inputs& in) {
         // The y step is made valid, so the refusal can come from the x step alone. The next row
         // does the reverse.
         in.a = 0;
         in.b = 1;
     },
     QIP_E_SAMPLE_ARG, Params{0, 0, false, true}},
    {"zero y step, unbound destination", Export::SampleQuery,
     [](Inputs& in) {
         // Mirrors the row above: a valid x step leaves the zero y step as the sole cause.
         in.a = 1;
         in.b = 0;
     },
     QIP_E_SAMPLE_ARG, Params{0, 0, false, true}},
    {"block start beyond 32 bits, unbound destination", Export::SampleQuery,
     [](Inputs& in) {
         // The image ends at 2147483639 and so passes as an image; had it ended past the limit,
         // the status would be QFAM_E_RANGE. It is the block start, 2147483648 for a step of 64,
         // that has to be refused.
         in.si.offsetX = INT32_MAX - 20;
         in.a = 64;
     },
     QIP_E_SAMPLE_ARG, Params{0, 0, false, true}},
    {"zero y factor", Export::SpatialAvgWindow, [](Inputs& in) { in.b = 0; }, QIP_E_SPATIALAVG_ARG},
    {"negative x factor", Export::SpatialAvgWindow, [](Inputs& in) { in.a = -2; }, QIP_E_SPATIALAVG_ARG},
    {"most negative y factor", Export::SpatialAvgWindow, [](Inputs& in) { in.b = INT32_MIN; }, QIP_E_SPATIALAVG_ARG},
    {"zero x factor, unbound destination", Export::SpatialAvg, [](Inputs& in) { in.a = 0; }, QIP_E_SPATIALAVG_ARG,
     Params{0, 0, false, true}},
    {"zero y factor, bound destination", Export::SpatialAvg, [](Inputs& in) { in.b = 0; }, QIP_E_SPATIALAVG_ARG},
    {"negative factor, unbound destination", Export::SpatialAvg, [](Inputs& in) { in.a = -2; }, QIP_E_SPATIALAVG_ARG,
     Params{0, 0, false, true}},
    {"negative y factor, bound destination", Export::SpatialAvg, [](Inputs& in) { in.b = -1; },
     QIP_E_SPATIALAVG_ARG},
    {"zero x factor, unbound destination", Export::SpatialAvgQuery, [](Inputs& in) { in.a = 0; },
     QIP_E_SPATIALAVG_ARG, Params{0, 0, false, true}},
    {"zero y factor, the source image as destination", Export::SpatialAvgQuery,
     [](Inputs& in) {
         // The source's own record goes in as the destination, and the zero factor still has to
         // decide the status.
         in.dip = &in.si;
         in.b = 0;
     },
     QIP_E_SPATIALAVG_ARG},

    // Coordinates near the 32-bit limits.
    {"source ends beyond 32 bits", Export::ExpandWindow, [](Inputs& in) { in.sw.x = kNearMax; }, QIP_E_EXPAND_ARG},
    {"destination ends beyond 32 bits", Export::ExpandWindow, [](Inputs& in) { in.dw.y = INT32_MAX - 2; },
     QIP_E_EXPAND_ARG},
    {"source ends beyond 32 bits", Export::TransposeWindow, [](Inputs& in) { in.sw.y = kNearMax; },
     QIP_E_TRANSPOSE_ARG},
    {"source ends beyond 32 bits", Export::SampleWindow, [](Inputs& in) { in.sw.y = kNearMax; }, QIP_E_SAMPLE_ARG},
    {"source ends beyond 32 bits", Export::SpatialAvgWindow, [](Inputs& in) { in.sw.x = kNearMax; },
     QIP_E_SPATIALAVG_ARG},
    {"source image ends beyond 32 bits", Export::Expand, [](Inputs& in) { in.si.offsetX = kNearMax; },
     QFAM_E_RANGE, Params{0, 0, false, true}},
    {"source image ends beyond 32 bits", Export::Transpose, [](Inputs& in) { in.si.offsetY = kNearMax; },
     QFAM_E_RANGE, Params{0, 0, false, true}},
    {"source image ends beyond 32 bits", Export::Sample16, [](Inputs& in) { in.si.offsetX = kNearMax; },
     QFAM_E_RANGE},
    {"destination image ends beyond 32 bits", Export::SpatialAvg, [](Inputs& in) { in.di.offsetY = kNearMax; },
     QFAM_E_RANGE},
    {"source image ends beyond 32 bits", Export::SampleQuery, [](Inputs& in) { in.si.offsetY = kNearMax; },
     QFAM_E_RANGE},
    {"destination image ends beyond 32 bits", Export::SpatialAvgQuery,
     [](Inputs& in) { in.di.offsetX = kNearMax; }, QFAM_E_RANGE},
    // Expand's query has worked out the enlarged source before it reads the
    // destination: that answer stays.
    {"destination image ends beyond 32 bits", Export::ExpandQuery, [](Inputs& in) { in.di.offsetX = kNearMax; },
     QFAM_E_RANGE, Params{}, writesNothing, true},
    {"source columns end beyond 32 bits", Export::TransposeWindow, [](Inputs& in) { in.sw.x = INT32_MAX - 4; },
     QIP_E_TRANSPOSE_ARG},
    {"destination ends beyond 32 bits", Export::TransposeWindow, [](Inputs& in) { in.dw.y = INT32_MAX - 4; },
     QIP_E_TRANSPOSE_ARG},
    {"source rows end below 32 bits", Export::TransposeWindow,
     [](Inputs& in) {
         // With a height of -1 the end is -2147483649, one below the smallest 32-bit value.
         // Transpose serves a negative width as an empty window further down, so the refusal here
         // is about the range, not the sign.
         in.sw.y = INT32_MIN;
         in.sw.height = -1;
     },
     QIP_E_TRANSPOSE_ARG},
    // Spatial average does not look at where a destination met by no block ends.
    withCoreFlag({"destination reaching past 32 bits, met by no block", Export::SpatialAvgWindow,
                  [](Inputs& in) { in.dw.x = INT32_MAX - 1; }, 0},
                 0),
    {"both windows far out", Export::TransposeWindow,
     [](Inputs& in) {
         // Transposing swaps the axes, so the source's x has to equal the destination's y and the
         // source's y the destination's x. Shifted in pairs like this, the windows meet just as
         // they do at the origin.
         in.sw.x = in.dw.y = kEvenFarOut;
         in.sw.y = in.dw.x = INT32_MIN + 2;
     },
     0, Params{}, [](Inputs& in, const Bytes&, const Bytes&) { asAtTheOrigin(Export::TransposeWindow, in); }},
    {"both windows far out", Export::SampleWindow,
     [](Inputs& in) {
         // This axis sits near the upper limit and y near the lower one, so one call covers both
         // ends of the range.
         in.sw.x = kEvenFarOut;
         // The destination counts blocks, not pixels: block 1073741817 starts at source column
         // 2147483634, so the first columns of both windows still belong together.
         in.dw.x = kEvenFarOut / 2;
         in.sw.y = INT32_MIN + 2;
         // INT32_MIN + 2 is even, so the division is exact and gives -1073741823; an odd value
         // would be rounded towards zero and shift the windows against each other.
         in.dw.y = (INT32_MIN + 2) / 2;
     },
     0, Params{}, [](Inputs& in, const Bytes&, const Bytes&) { asAtTheOrigin(Export::SampleWindow, in); }},
    {"both windows far out", Export::SpatialAvgWindow,
     [](Inputs& in) {
         in.sw.x = kEvenFarOut;
         // Halved for the same reason as in the Sample row: averaging also maps destination column
         // u to the source columns 2u and 2u + 1.
         in.dw.x = kEvenFarOut / 2;
         in.sw.y = INT32_MIN + 2;
         in.dw.y = (INT32_MIN + 2) / 2;
     },
     0, Params{}, [](Inputs& in, const Bytes&, const Bytes&) { asAtTheOrigin(Export::SpatialAvgWindow, in); }},

    // Empty windows: nothing to write, and no failure.
    {"source without columns", Export::ExpandWindow, [](Inputs& in) { in.sw.width = 0; }, 0},
    {"destination without rows", Export::TransposeWindow, [](Inputs& in) { in.dw.height = 0; }, 0},
    {"source without rows", Export::SampleWindow, [](Inputs& in) { in.sw.height = 0; }, 0},
    {"destination without columns", Export::SpatialAvgWindow, [](Inputs& in) { in.dw.width = 0; }, 0},
    {"negative source width", Export::ExpandWindow, [](Inputs& in) { in.sw.width = -3; }, QIP_E_EXPAND_ARG},
    {"negative source width", Export::TransposeWindow, [](Inputs& in) { in.sw.width = -3; }, 0},
    {"negative destination height", Export::SampleWindow, [](Inputs& in) { in.dw.height = -1; }, QIP_E_SAMPLE_ARG},
    {"negative source height", Export::SpatialAvgWindow, [](Inputs& in) { in.sw.height = -2; }, 0},

    // Wrong pixel sizes: nothing read or written.
    {"16-bit source window", Export::ExpandWindow, [](Inputs& in) { in.sw.pelSize = 2; }, QIP_E_EXPAND_ARG},
    {"16-bit destination window", Export::TransposeWindow, [](Inputs& in) { in.dw.pelSize = 2; },
     QIP_E_TRANSPOSE_ARG},
    {"16-bit destination window", Export::SampleWindow, [](Inputs& in) { in.dw.pelSize = 2; }, QIP_E_SAMPLE_ARG},
    {"pixel size 0", Export::SpatialAvgWindow, [](Inputs& in) { in.sw.pelSize = 0; }, QIP_E_SPATIALAVG_ARG},
    {"16-bit destination window", Export::ExpandWindow, [](Inputs& in) { in.dw.pelSize = 2; }, QIP_E_EXPAND_ARG},
    {"16-bit source window", Export::TransposeWindow, [](Inputs& in) { in.sw.pelSize = 2; }, QIP_E_TRANSPOSE_ARG},
    {"16-bit windows, empty region", Export::TransposeWindow,
     [](Inputs& in) {
         // Both windows agree on the size, so a check that merely compared one with the other
         // would let them pass.
         in.sw.pelSize = in.dw.pelSize = 2;
         // Source columns 50 to 61 would become destination rows 50 to 61, while the destination
         // has rows 0 to 11. The region is empty, yet the pixel size still has to be refused, and
         // the core's flag has to stay at -1.
         in.sw.x = 50;
     },
     QIP_E_TRANSPOSE_ARG},
    {"16-bit source window", Export::SpatialAvgWindow, [](Inputs& in) { in.sw.pelSize = 2; }, QIP_E_SPATIALAVG_ARG},
    {"16-bit destination window", Export::SpatialAvgWindow, [](Inputs& in) { in.dw.pelSize = 2; },
     QIP_E_SPATIALAVG_ARG},
    {"16-bit source image, unbound destination", Export::Transpose, [](Inputs&) {}, QIP_E_TRANSPOSE_ARG,
     Params{2, 0, false, true}},
    {"16-bit source image", Export::Transpose, [](Inputs&) {}, QIP_E_TRANSPOSE_ARG, Params{2, 0}},
    {"16-bit source image, unbound destination", Export::SpatialAvg, [](Inputs&) {}, QIP_E_SPATIALAVG_ARG,
     Params{2, 0, false, true}},
    {"16-bit source image, unbound destination", Export::Expand, [](Inputs&) {}, QIP_E_EXPAND_ARG,
     Params{2, 0, false, true}},
    {"16-bit destination image", Export::Transpose, [](Inputs&) {}, QIP_E_TRANSPOSE_ARG, Params{0, 2}},
    {"16-bit source image", Export::SpatialAvg, [](Inputs&) {}, QIP_E_SPATIALAVG_ARG, Params{2, 1}},

    // An unbound source.
    {"unbound source", Export::Expand, [](Inputs&) {}, QIP_E_UNBOUND, Params{0, 0, true, true}},
    {"unbound source", Export::Transpose, [](Inputs&) {}, QIP_E_UNBOUND, Params{0, 0, true, false}},
    {"unbound source", Export::Sample8, [](Inputs&) {}, QIP_E_UNBOUND, Params{0, 0, true, true}},
    {"unbound source", Export::Sample16, [](Inputs&) {}, QIP_E_UNBOUND, Params{0, 0, true, false}},
    {"unbound source", Export::SpatialAvg, [](Inputs&) {}, QIP_E_UNBOUND, Params{0, 0, true, true}},
    {"unbound source", Export::ExpandQuery, [](Inputs&) {}, QIP_E_UNBOUND, Params{0, 0, true, false}},
    {"unbound source", Export::SampleQuery, [](Inputs&) {}, QIP_E_UNBOUND, Params{0, 0, true, true}},
    {"unbound source", Export::SpatialAvgQuery, [](Inputs&) {}, QIP_E_UNBOUND, Params{0, 0, true, false}},
    {"unbound source, unbound destination", Export::Transpose, [](Inputs&) {}, QIP_E_UNBOUND,
     Params{0, 0, true, true}},
    {"unbound source, unbound destination", Export::SpatialAvgQuery, [](Inputs&) {}, QIP_E_UNBOUND,
     Params{0, 0, true, true}},

    // Windows without pixels.
    withCoreFlag({"source without pixels", Export::TransposeWindow, [](Inputs& in) { in.sw.data = nullptr; },
                  QIP_E_TRANSPOSE_ARG},
                 0),
    {"source without pixels", Export::SpatialAvgWindow, [](Inputs& in) { in.sw.data = nullptr; },
     QIP_E_SPATIALAVG_ARG},
    {"destination without pixels", Export::SpatialAvgWindow, [](Inputs& in) { in.dw.data = nullptr; },
     QIP_E_SPATIALAVG_ARG},

    // One buffer for both sides.
    withCoreFlag({"one window as both", Export::ExpandWindow, [](Inputs& in) { in.dwp = &in.sw; }, QFAM_E_OVERLAP}, 1),
    withCoreFlag({"destination window meeting the source in its plane", Export::ExpandWindow,
     [](Inputs& in) { in.dw = in.src->window(2, 2, 8, 8, 0, 0); }, QFAM_E_OVERLAP}, 1),
    withCoreFlag({"one window as both", Export::TransposeWindow, [](Inputs& in) { in.dwp = &in.sw; }, QIP_E_TRANSPOSE_OVERLAP}, 0),
    withCoreFlag({"destination an upside-down view of the source's pixels", Export::TransposeWindow,
     [](Inputs& in) { in.dw = flippedView(*in.src, 0, 0, 10, 10); }, QIP_E_TRANSPOSE_OVERLAP}, 0),
    withCoreFlag({"destination a sub-image view of the source's pixels", Export::TransposeWindow,
     [](Inputs& in) {
         // A 10 x 10 window on the source's own plane, one column in, so the two windows share
         // pixels.
         in.dw = in.src->window(1, 0, 10, 10, 0, 0);
         in.dw.rootX = 0;  // its buffer seems to start one column further
     },
     QIP_E_TRANSPOSE_OVERLAP}, 0),
    withCoreFlag({"one window as both", Export::SampleWindow, [](Inputs& in) { in.dwp = &in.sw; }, QFAM_E_OVERLAP}, 1),
    {"one window as both", Export::SpatialAvgWindow, [](Inputs& in) { in.dwp = &in.sw; }, 0, Params{},
     averagedInPlace},
    {"one image as both", Export::Expand, [](Inputs& in) { in.dip = &in.si; }, QFAM_E_OVERLAP},
    {"one image as both", Export::Transpose, [](Inputs& in) { in.dip = &in.si; }, QIP_E_TRANSPOSE_OVERLAP},
    {"one image as both", Export::Sample8, [](Inputs& in) { in.dip = &in.si; }, QFAM_E_OVERLAP},
    {"one image as both", Export::Sample16, [](Inputs& in) { in.dip = &in.si; }, QFAM_E_OVERLAP},
    {"destination image over the source's pixels", Export::Sample8,
     [](Inputs& in) {
         // Rebinds the destination to the source plane, 6 x 5 pixels from column 3, row 2, which
         // is the size of the 2 x 2 result. The transform that build set is still checked after
         // the refusal, so rebinding has to keep it.
         qimg_image_assignExternal(&in.di, 1, 6, 5, in.src->stride(), in.src->at(3, 2));
     },
     QFAM_E_OVERLAP},

    // Null pointers: refused, never dereferenced.
    {"null source window", Export::ExpandWindow, [](Inputs& in) { in.swp = nullptr; }, QFAM_E_ARG},
    {"null destination window", Export::ExpandWindow, [](Inputs& in) { in.dwp = nullptr; }, QFAM_E_ARG},
    {"null source window", Export::TransposeWindow, [](Inputs& in) { in.swp = nullptr; }, QIP_E_TRANSPOSE_ARG},
    {"null destination window", Export::TransposeWindow, [](Inputs& in) { in.dwp = nullptr; }, QIP_E_TRANSPOSE_ARG},
    {"null source window", Export::SampleWindow, [](Inputs& in) { in.swp = nullptr; }, QFAM_E_ARG},
    {"null destination window", Export::SpatialAvgWindow, [](Inputs& in) { in.dwp = nullptr; }, QFAM_E_ARG},
    {"null source image", Export::Expand, [](Inputs& in) { in.sip = nullptr; }, QFAM_E_ARG},
    {"null destination image", Export::Transpose, [](Inputs& in) { in.dip = nullptr; }, QFAM_E_ARG},
    {"null destination image", Export::Sample8, [](Inputs& in) { in.dip = nullptr; }, QFAM_E_ARG},
    {"null source image", Export::Sample16, [](Inputs& in) { in.sip = nullptr; }, QFAM_E_ARG},
    {"null destination image", Export::SpatialAvg, [](Inputs& in) { in.dip = nullptr; }, QFAM_E_ARG},
    {"null answer", Export::ExpandQuery, [](Inputs& in) { in.outp = nullptr; }, QIP_E_EXPAND_ARG},
    {"null destination image", Export::SampleQuery, [](Inputs& in) { in.dip = nullptr; }, QFAM_E_ARG},
    {"null answer", Export::SampleQuery, [](Inputs& in) { in.outp = nullptr; }, QIP_E_SAMPLE_ARG},
    {"null source image", Export::SpatialAvgQuery, [](Inputs& in) { in.sip = nullptr; }, QFAM_E_ARG},
    {"null answer", Export::SpatialAvgQuery, [](Inputs& in) { in.outp = nullptr; }, QIP_E_SPATIALAVG_ARG},
    {"null destination window", Export::SampleWindow, [](Inputs& in) { in.dwp = nullptr; }, QFAM_E_ARG},
    {"null source window", Export::SpatialAvgWindow, [](Inputs& in) { in.swp = nullptr; }, QFAM_E_ARG},
    {"null source image", Export::Sample8, [](Inputs& in) { in.sip = nullptr; }, QFAM_E_ARG},
    {"null destination image", Export::Sample16, [](Inputs& in) { in.dip = nullptr; }, QFAM_E_ARG},
    {"null source image", Export::SampleQuery, [](Inputs& in) { in.sip = nullptr; }, QFAM_E_ARG},
    {"null source image", Export::SpatialAvg, [](Inputs& in) { in.sip = nullptr; }, QFAM_E_ARG},
    {"null destination image", Export::SpatialAvgQuery, [](Inputs& in) { in.dip = nullptr; }, QFAM_E_ARG},
};

// Sample's image refusals, for both members and both kinds of destination:
// steps below 1, a block start beyond 32 bits, the other member's pixel
// size; and its query, served, for negative steps (no whole block).
std::vector<BadCase> allCases() {
    // Starts from a copy of the table; the generated rows are appended, so the table's rows keep
    // their indexes when this function grows.
    std::vector<BadCase> cases(std::begin(kCases), std::end(kCases));
    // Each entry is combined below with both members and both kinds of destination, so the five
    // entries become 20 rows.
    const std::pair<const char*, std::function<void(Inputs&)>> steps[] = {
        {"negative x step", [](Inputs& in) { in.a = -2; }},
        {"negative y step", [](Inputs& in) { in.b = -2; }},
        {"zero x step", [](Inputs& in) { in.a = 0; }},
        {"zero y step", [](Inputs& in) { in.b = 0; }},
        {"block start beyond 32 bits",
         [](Inputs& in) {
             // Same numbers as in the window rows: the image still ends in range, at 2147483639,
             // but the next multiple of 64 is 2147483648.
             in.si.offsetX = INT32_MAX - 20;
             in.a = 64;
         }},
    };
    for (const Export member : {Export::Sample8, Export::Sample16}) {
        // The size that the other member takes: 2 bytes for Sample8, 1 byte for Sample16.
        const int32_t otherSize = member == Export::Sample8 ? 2 : 1;
        for (const bool unbound : {true, false}) {
            const std::string destination = unbound ? ", unbound destination" : ", bound destination";
            // The spoiling function is copied into the row, so the rows do not depend on this
            // local array after the function returns.
            for (const auto& [what, spoil] : steps)
                cases.push_back({what + destination, member, spoil, QIP_E_SAMPLE_ARG, Params{0, 0, false, unbound}});
            // Nothing is left to spoil here, because the wrong size is already in the planes
            // through Params. The destination keeps the member's own size, so the source is the
            // sole cause.
            cases.push_back({"source of the other pixel size" + destination, member, [](Inputs&) {}, QIP_E_SAMPLE_ARG,
                             Params{otherSize, 0, false, unbound}});
        }
        // Outside the inner loop because it needs a bound destination: an unbound one has no pixel
        // size that could be wrong.
        cases.push_back(
            {"destination of the other pixel size", member, [](Inputs&) {}, QIP_E_SAMPLE_ARG, Params{0, otherSize}});
    }
    // Unlike the image calls, the query answers a negative x step with status 0. INT32_MIN is
    // included because its negation does not fit in 32 bits. The step is captured by value, as the
    // loop variable is gone when the row runs.
    for (const int32_t step : {-1, -2, -3, INT32_MIN})
        cases.push_back({"negative x step " + std::to_string(step) + ", unbound destination", Export::SampleQuery,
                         [step](Inputs& in) { in.a = step; }, 0, Params{0, 0, false, true}, answersNoWidth});
    return cases;
}

// Every field of an image record.
bool sameImage(const qimg_image& p, const qimg_image& q) { return std::memcmp(&p, &q, sizeof p) == 0; }

// Holds no state: the test body builds and releases everything itself, so rows do not influence
// each other through the fixture.
class BadInput : public testing::TestWithParam<BadCase> {};

// Builds and spoils the call, takes copies, runs the core function where its flag is known, then
// the export, and compares everything with the copies. The copies have to come after the spoiling
// and before the first call.
TEST_P(BadInput, GivesItsStatusAndLeavesNothingHalfDone) {
    const BadCase& c = GetParam();
    // Taken before build, so the records made there have to be released again before the count is
    // compared at the end.
    const int64_t live = zemtest_liveAllocations();
    auto in = build(c.which, c.params);
    c.spoil(*in);
    // Taken before the core function runs, so the comparisons at the end cover its writes as well
    // as the export's.
    const Bytes sourceBefore = in->src->bytes(), destinationBefore = in->dst->bytes();
    // Copies of the records themselves, not of what swp or dwp point at, since those may be null.
    const qimg_window sw = in->sw, dw = in->dw;
    const qimg_image si = in->si, di = in->di;

    // A served row without a stated flag skips the core. The core would write real results first
    // and the export would then run on changed pixels: an in-place average would be averaged
    // twice.
    if (c.status < 0 || c.coreFlag != kRefusalFlag) {
        // Starting at -1 shows whether the core wrote the flag: Transpose has to leave it alone
        // when it refuses early, while the others have to set it to 0.
        int32_t coreStatus = 0, flag = -1;
        if (callCore(c.which, *in, &coreStatus, &flag)) {
            EXPECT_EQ(coreStatus, c.status) << "the internal function";
            // A flag stated by the row wins; otherwise the default for a refusal applies, -1 for
            // Transpose and 0 for the rest.
            EXPECT_EQ(flag, c.coreFlag != kRefusalFlag ? c.coreFlag : c.which == Export::TransposeWindow ? -1 : 0);
        }
    }
    const int32_t status = call(c.which, *in);
    // The failure message shows both codes in hexadecimal.
    EXPECT_EQ(status, c.status) << std::hex << "0x" << status << " instead of 0x" << c.status;
    // Checked for served rows too, since a call that succeeds may still not write outside the
    // planes.
    EXPECT_TRUE(in->src->guardsIntact() && in->dst->guardsIntact());
    // The windows and the source record are inputs, so they have to stay the same whether the call
    // is served or refused. The destination image is compared after a refusal only.
    EXPECT_TRUE(zt::sameWindow(in->sw, sw));
    EXPECT_TRUE(zt::sameWindow(in->dw, dw));
    EXPECT_TRUE(sameImage(in->si, si)) << "the source image changed";
    // Goes by the status actually returned, so a row that gets an unexpected one is still held to
    // the checks that fit what happened.
    if (status < 0) {
        // Refused: nothing anywhere is touched.
        EXPECT_TRUE(in->src->bytes() == sourceBefore);
        EXPECT_TRUE(in->dst->bytes() == destinationBefore);
        // Covers the promise that an unbound destination stays unbound: the copy was taken while
        // it had no pixels, so binding it before refusing would show here.
        EXPECT_TRUE(sameImage(in->di, di)) << "the destination image changed";
        zt::expectLinear(zt::imageFromClient(in->di), kDestinationXform);
        if (c.outWritten) {
            // The refusal came after the answer was worked out, so it is enough that the marker is
            // gone; the rectangle's values are not checked here.
            EXPECT_FALSE(in->out == (qstd_rect32{-5, -5, -5, -5}));
        } else {
            // Exports without an answer pass this too, as they are not handed the rectangle.
            EXPECT_TRUE(in->out == (qstd_rect32{-5, -5, -5, -5})) << zt::describe(in->out);
        }
    } else {
        // Gets the bytes from before the call, so a check can build its expected result from them,
        // as averagedInPlace does.
        c.served(*in, sourceBefore, destinationBefore);
    }
    // Both records are released before the count, so a buffer still live afterwards was left
    // behind by a call.
    qimg_image_destruct(&in->di);
    qimg_image_destruct(&in->si);
    EXPECT_EQ(zemtest_liveAllocations(), live);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadCase. Failure messages then name the export and the row.
void PrintTo(const BadCase& c, std::ostream* os) { *os << exportName(c.which) << ": " << c.name; }

// The labels repeat across exports' cases only in part: the index keeps each name apart.
INSTANTIATE_TEST_SUITE_P(Exports, BadInput, testing::ValuesIn(allCases()), zt::ParamName{true});

}  // namespace
