// The colour members: a descriptor per operation and pixel size for the
// single-channel operations' own window cores, and the image-level frame
// over each. The 1-channel members (and Sample's 2-byte pixels of two 8-bit
// channels, which are moved as 16-bit pixels) use the single-channel
// kernels and accelerated entries; only the routine names the hook hears
// differ.
#include <zempelc/zempelc.h>

#include "../expand/expand.h"
#include "../expand/expand_accel.h"
#include "../frame/blocks.h"
#include "../frame/frame.h"
#include "../sample/sample.h"
#include "../spatialavg/spatialavg.h"
#include "../transpose/transpose.h"
#include "../transpose/transpose_accel.h"
#include "colour.h"
#include "colour_kernels.h"

namespace {

// The names tell operations apart, not channel counts: each row of a table hands the hook the same
// name. Sample has two because its 8-bit and 16-bit channel tables share kernels, so the name is
// what still separates a pixel of two 8-bit channels from one of a single 16-bit channel.
constexpr const wchar_t* kExpandRoutine = L"qipc_pelExpand";
constexpr const wchar_t* kTransposeRoutine = L"qipc_pelTranspose";
constexpr const wchar_t* kSample8Routine = L"qipc_pelSample";
constexpr const wchar_t* kSample16Routine = L"qipc_pelSample16";
constexpr const wchar_t* kSpatialAvgRoutine = L"qipc_pelSpatialAvg";

// Colour entries have no choice to carry across the parts of one call.
PelExpandStores cachedStores(int32_t, int32_t, int32_t, int32_t) { return PelExpandStores::cached; }
// Fills the strategy slot of the 2 to 4 channel rows; the sizes are ignored because
// transposeAccelUsing drops the answer anyway.
PelTransposeStrategy directStrategy(int32_t, int32_t, int32_t, int32_t) { return PelTransposeStrategy::direct; }
// Adapter between two signatures: the member's slot passes a strategy and a tier, which
// pelcTransposeAccel has no parameters for, so both are dropped here.
template <int N>
int32_t transposeAccelUsing(PelTransposeStrategy, PelTier, int32_t width, int32_t height, int32_t srcStride,
                            int32_t dstStride, const unsigned char* src, unsigned char* dst) {
    return pelcTransposeAccel<N>(width, height, srcStride, dstStride, src, dst);
}

// Index: the channel count (0 unused).
const PelExpandMember kExpand[5] = {
    {},
    {1, kExpandRoutine, pelExpandStoresFor8, pelExpandAccelUsing8, pelExpandKernel8},
    {2, kExpandRoutine, cachedStores, pelcExpandAccel<2>, pelExpandKernelOf<2>},
    {3, kExpandRoutine, cachedStores, pelcExpandAccel<3>, pelExpandKernelOf<3>},
    {4, kExpandRoutine, cachedStores, pelcExpandAccel<4>, pelExpandKernelOf<4>},
};

// For 2 to 4 channels both accelerated slots end in the same pelcTransposeAccel, one through the
// adapter. N is the pixel size in bytes, which equals the channel count because channels here are
// one byte.
const PelTransposeMember kTranspose[5] = {
    {},
    {1, kTransposeRoutine, pelTransposeStrategyFor8, pelTransposeAccelUsing8, pelTransposeAccel8, pelTransposeKernel8},
    {2, kTransposeRoutine, directStrategy, transposeAccelUsing<2>, pelcTransposeAccel<2>, pelcTransposeKernel<2>},
    {3, kTransposeRoutine, directStrategy, transposeAccelUsing<3>, pelcTransposeAccel<3>, pelcTransposeKernel<3>},
    {4, kTransposeRoutine, directStrategy, transposeAccelUsing<4>, pelcTransposeAccel<4>, pelcTransposeKernel<4>},
};

// The first field is the pixel size in bytes and equals the index here. Sample moves pixels whole,
// so only that size selects a kernel, not how the bytes divide into channels.
const PelSampleMember kSample8[5] = {
    {},
    {1, kSample8Routine, pelSampleAccel8, pelSampleKernel8},
    {2, kSample8Routine, pelSampleAccel16, pelSampleKernel16},
    {3, kSample8Routine, pelcSampleAccel<3>, pelcSampleKernel<3>},
    {4, kSample8Routine, pelcSampleAccel<4>, pelcSampleKernel<4>},
};

// The index is still the channel count, but the first field and the template argument are bytes,
// twice the index: 3 channels give 6. The 2-channel row therefore uses the same 4-byte kernel as
// four 8-bit channels in kSample8.
const PelSampleMember kSample16[5] = {
    {},
    {2, kSample16Routine, pelSampleAccel16, pelSampleKernel16},
    {4, kSample16Routine, pelcSampleAccel<4>, pelcSampleKernel<4>},
    {6, kSample16Routine, pelcSampleAccel<6>, pelcSampleKernel<6>},
    {8, kSample16Routine, pelcSampleAccel<8>, pelcSampleKernel<8>},
};

// The template argument counts channels, since each channel is averaged by itself. Two 8-bit
// channels can't borrow a 16-bit kernel as they do in kSample8: sums over whole words would carry
// from one channel into the other.
const PelSpatialAvgMember kSpatialAvg[5] = {
    {},
    {1, kSpatialAvgRoutine, pelSpatialAvgAccel8, pelSpatialAvgKernel8},
    {2, kSpatialAvgRoutine, pelcSpatialAvgAccel<2>, pelcSpatialAvgKernel<2>},
    {3, kSpatialAvgRoutine, pelcSpatialAvgAccel<3>, pelcSpatialAvgKernel<3>},
    {4, kSpatialAvgRoutine, pelcSpatialAvgAccel<4>, pelcSpatialAvgKernel<4>},
};

// Must pass before any table below is indexed: the tables have five entries, and entry 0 is an
// empty member or a null frame, so 0 is refused as well as 5 and negative counts.
bool channelsTaken(int32_t channels) { return channels >= 1 && channels <= 4; }

// The image-level frame takes plain functions: one instantiation per
// member, C the channel count.
template <int C>
int32_t expandUnbound(const qimg_window& source, int32_t a, int32_t b, qstd_rect32* out) {
    // C goes in as the pixel size, so a source whose pixels are not C bytes is refused before a
    // destination is sized.
    return pelExpandUnboundRectOf(source, a, b, C, out);
}
template <int C>
int32_t expandCore(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b, int32_t* processed,
                   const PelKernelRun* run) {
    return pelExpandWindowCoreOf(kExpand[C], source, destination, a, b, processed, run);
}

template <int C>
int32_t transposeUnbound(const qimg_window& source, int32_t, int32_t, qstd_rect32* out) {
    // The rectangle is built here without a helper, so the pixel size has to be checked here too.
    // Position and size both swap axes: a source at x 10, y 20 of 300 by 200 gives 20, 10, 200,
    // 300.
    if (source.pelSize != C) return QIP_E_TRANSPOSE_ARG;
    *out = qstd_rect32{source.y, source.x, source.height, source.width};
    return 0;
}
template <int C>
int32_t transposeCore(const qimg_window* source, qimg_window* destination, int32_t, int32_t, int32_t* processed,
                      const PelKernelRun* run) {
    // The transpose core reports emptiness, while the frame expects the opposite flag, processed.
    // Starting at 1 means that a core returning before it writes the flag counts as nothing
    // processed.
    int32_t empty = 1;
    const int32_t status = pelTransposeWindowCoreOf(kTranspose[C], source, destination, &empty, run);
    *processed = empty ? 0 : 1;
    // The flag has been set by now whatever the status, so a failing call also leaves *processed
    // defined.
    return status;
}

// Sample: B the bytes of a channel.
template <int B, int C>
int32_t sampleUnbound(const qimg_window& source, int32_t xStep, int32_t yStep, qstd_rect32* out) {
    // The pixel size is the product: B 2 and C 3 give 6, matching the first field of kSample16[3].
    // The helper is shared with the spatial average, so the error code to return is passed in.
    return pelWholeBlockUnboundRect(source, xStep, yStep, B * C, QIP_E_SAMPLE_ARG, out);
}
template <int B, int C>
int32_t sampleCore(const qimg_window* source, qimg_window* destination, int32_t xStep, int32_t yStep,
                   int32_t* processed, const PelKernelRun* run) {
    return pelSampleWindowCoreOf((B == 1 ? kSample8 : kSample16)[C], source, destination, xStep, yStep, processed,
                                 run);
}

template <int C>
int32_t spatialAvgUnbound(const qimg_window& source, int32_t a, int32_t b, qstd_rect32* out) {
    // Channels are one byte, so C alone is the pixel size.
    return pelWholeBlockUnboundRect(source, a, b, C, QIP_E_SPATIALAVG_ARG, out);
}
template <int C>
int32_t spatialAvgCore(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b, int32_t* processed,
                       const PelKernelRun* run) {
    return pelSpatialAvgWindowCoreOf(kSpatialAvg[C], source, destination, a, b, processed, run);
}

// Expand, Sample and the spatial average pass their two factors through these functions unchanged;
// the channel count is fixed by the instantiation because the function signatures have no place
// for it.
template <int C>
constexpr PelFrameOperation kExpandFrame{expandUnbound<C>, expandCore<C>, pelExpandMap, false};
template <int C>
constexpr PelFrameOperation kTransposeFrame{transposeUnbound<C>, transposeCore<C>, pelTransposeMap, true};
template <int B, int C>
constexpr PelFrameOperation kSampleFrame{sampleUnbound<B, C>, sampleCore<B, C>, pelSampleMap, false};
template <int C>
constexpr PelFrameOperation kSpatialAvgFrame{spatialAvgUnbound<C>, spatialAvgCore<C>, pelSpatialAvgMap, false};

// Turns a channel count known only at run time into one of the instantiations. The leading null
// keeps the index equal to the count.
const PelFrameOperation* const kExpandFrames[5] = {nullptr, &kExpandFrame<1>, &kExpandFrame<2>, &kExpandFrame<3>,
                                                   &kExpandFrame<4>};
const PelFrameOperation* const kTransposeFrames[5] = {nullptr, &kTransposeFrame<1>, &kTransposeFrame<2>,
                                                      &kTransposeFrame<3>, &kTransposeFrame<4>};
// The first index is 0 for 1-byte channels and 1 for 2-byte ones, the second the channel count.
const PelFrameOperation* const kSampleFrames[2][5] = {
    {nullptr, &kSampleFrame<1, 1>, &kSampleFrame<1, 2>, &kSampleFrame<1, 3>, &kSampleFrame<1, 4>},
    {nullptr, &kSampleFrame<2, 1>, &kSampleFrame<2, 2>, &kSampleFrame<2, 3>, &kSampleFrame<2, 4>}};
const PelFrameOperation* const kSpatialAvgFrames[5] = {nullptr, &kSpatialAvgFrame<1>, &kSpatialAvgFrame<2>,
                                                       &kSpatialAvgFrame<3>, &kSpatialAvgFrame<4>};

}  // namespace

int32_t pelcExpandWindow(const qimg_window* source, qimg_window* destination, int32_t channels, int32_t a, int32_t b,
                         const PelKernelRun* run) {
    if (!channelsTaken(channels)) return QIP_E_EXPAND_ARG;
    // The core needs somewhere to report a non-empty part, but this call returns only the status.
    // The image-level path gets the flag through expandCore instead.
    int32_t processed = 0;
    return pelExpandWindowCoreOf(kExpand[channels], source, destination, a, b, &processed, run);
}

int32_t pelcExpandImage(const qimg_image* source, qimg_image* destination, int32_t channels, int32_t a, int32_t b,
                        const PelKernelRun* run) {
    if (!channelsTaken(channels)) return QIP_E_EXPAND_ARG;
    return pelImageFrame(*kExpandFrames[channels], source, destination, a, b, run);
}

int32_t pelcTransposeWindow(const qimg_window* source, qimg_window* destination, int32_t channels,
                            const PelKernelRun* run) {
    if (!channelsTaken(channels)) return QIP_E_TRANSPOSE_ARG;
    // Null because this call does not ask whether the result was empty; transposeCore passes a
    // real address.
    return pelTransposeWindowCoreOf(kTranspose[channels], source, destination, nullptr, run);
}

int32_t pelcTransposeImage(const qimg_image* source, qimg_image* destination, int32_t channels,
                           const PelKernelRun* run) {
    if (!channelsTaken(channels)) return QIP_E_TRANSPOSE_ARG;
    // Transpose has no factors, so 1, 1 fill the frame's two parameters; transposeUnbound and
    // transposeCore ignore them.
    return pelImageFrame(*kTransposeFrames[channels], source, destination, 1, 1, run);
}

int32_t pelcSampleWindow(const qimg_window* source, qimg_window* destination, int32_t channelBytes, int32_t channels,
                         int32_t xStep, int32_t yStep, const PelKernelRun* run) {
    if (!channelsTaken(channels)) return QIP_E_SAMPLE_ARG;
    int32_t processed = 0;
    // Only 1 selects the 8-bit table and any other value the 16-bit one, so callers must pass 1 or
    // 2.
    return pelSampleWindowCoreOf((channelBytes == 1 ? kSample8 : kSample16)[channels], source, destination, xStep,
                                 yStep, &processed, run);
}

int32_t pelcSampleImage(const qimg_image* source, qimg_image* destination, int32_t channelBytes, int32_t channels,
                        int32_t xStep, int32_t yStep, const PelKernelRun* run) {
    if (!channelsTaken(channels)) return QIP_E_SAMPLE_ARG;
    // For example, channelBytes 2 with 3 channels picks kSampleFrames[1][3], whose core reads
    // kSample16[3] and so runs the 6-byte kernel. The choice must agree with the one in
    // pelcSampleWindow.
    return pelImageFrame(*kSampleFrames[channelBytes == 1 ? 0 : 1][channels], source, destination, xStep, yStep, run);
}

int32_t pelcSpatialAvgWindow(const qimg_window* source, qimg_window* destination, int32_t channels, int32_t a,
                             int32_t b, const PelKernelRun* run) {
    if (!channelsTaken(channels)) return QIP_E_SPATIALAVG_ARG;
    int32_t processed = 0;
    return pelSpatialAvgWindowCoreOf(kSpatialAvg[channels], source, destination, a, b, &processed, run);
}

int32_t pelcSpatialAvgImage(const qimg_image* source, qimg_image* destination, int32_t channels, int32_t a, int32_t b,
                            const PelKernelRun* run) {
    if (!channelsTaken(channels)) return QIP_E_SPATIALAVG_ARG;
    // The count was checked above, so the entry dereferenced is never the null one; a and b are
    // passed on unchecked.
    return pelImageFrame(*kSpatialAvgFrames[channels], source, destination, a, b, run);
}
