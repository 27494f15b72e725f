/**
 * \file zempelc_colour.h
 * \brief zempelc_colour: Expand, Transpose, Sample and Spatial average on
 *        interleaved pixels of 1 to 4 channels (grey + alpha, RGB, RGBA).
 *
 * Each function takes the arguments of its single-channel counterpart in
 * zempelc.h plus a channel count, 1 to 4, and works on pixels of that many
 * interleaved channels: `channels` bytes a pixel for the 8-bit calls,
 * `2 * channels` bytes for the 16-bit ones (channels in the machine's byte
 * order). Each channel of the result is exactly what the counterpart gives
 * on that channel alone; everything the counterpart's documentation says
 * about regions, partial blocks, unbound and bound destinations, offsets,
 * transforms, statuses, allocation and one-buffer placements holds, with
 * "byte" read as "byte of a pixel" and pixels of the sizes above. Windows'
 * strides stay counted in pixels. The library is a shared library of its
 * own (`zempelc::colour` in CMake) beside zempelc, whose exports it does not
 * change.
 *
 * \par Channels and pixel sizes
 * A channel count other than 1 to 4 is refused with the operation's argument
 * status (::QIP_E_EXPAND_ARG, ::QIP_E_TRANSPOSE_ARG, ::QIP_E_SAMPLE_ARG,
 * ::QIP_E_SPATIALAVG_ARG) before any record is read; so are images or
 * windows whose `pelSize` is not the call's pixel size (a bound
 * destination's included), before anything is allocated or written. An
 * unbound destination is given pixels of the call's size.
 *
 * \par One buffer
 * Windows over one buffer are judged byte by byte, as the counterparts judge
 * them: Expand, Sample and Transpose refuse exactly when a byte of the
 * pixels to read is a byte of the pixels to write; Spatial average writes in
 * place where its order of reading whole blocks before writing their pixel
 * allows it (also when the windows' pixels start at different bytes of a
 * pixel) and through a temporary image of the call's pixels otherwise.
 *
 * \par Optimization hook
 * Each call that writes a non-empty region asks ::qprt_isOptimizationInhibitedFP
 * once about its routine: "qipc_pelExpand", "qipc_pelTranspose",
 * "qipc_pelSample" (8-bit), "qipc_pelSample16" or "qipc_pelSpatialAvg",
 * whatever the channel count (an Expand cut at block edges asks once); a
 * non-zero answer runs the portable code.
 *
 * \par Threads
 * As zempelc.h says for its calls. zempelc_threads has the same ten calls on
 * several threads (`qipt_pelcExpand8`, ...).
 */
#ifndef ZEMPELC_ZEMPELC_COLOUR_H
#define ZEMPELC_ZEMPELC_COLOUR_H

#include <zempelc/zempelc.h>

/**
 * \def ZEMPELC_COLOUR_API
 * \brief Marks the exported functions of zempelc_colour, as ::ZEMPELC_API
 *        does for zempelc (define `ZEMPELC_COLOUR_STATIC` when linking it
 *        statically on Windows).
 */
#if defined(_WIN32)
#  if defined(ZEMPELC_COLOUR_BUILDING)
#    define ZEMPELC_COLOUR_API __declspec(dllexport)
#  elif defined(ZEMPELC_COLOUR_STATIC)
#    define ZEMPELC_COLOUR_API
#  else
#    define ZEMPELC_COLOUR_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ZEMPELC_COLOUR_API __attribute__((visibility("default")))
#else
#  define ZEMPELC_COLOUR_API
#endif

ZEM_EXTERN_C_BEGIN

/**
 * \brief qip_pelExpand8() on pixels of \p channels 1-byte channels.
 * \param[in]     source      bound image of `channels`-byte pixels; only read.
 * \param[in,out] destination unbound, or bound with `channels`-byte pixels.
 * \param channels 1 to 4.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \return the statuses of qip_pelExpand8(); ::QIP_E_EXPAND_ARG also for a
 *         channel count outside 1 to 4 and for pixels of another size.
 */
ZEMPELC_COLOUR_API int32_t qipc_pelExpand8(const qimg_image* source, qimg_image* destination, int32_t channels,
                                           int32_t a, int32_t b);

/**
 * \brief qip_pelExpandWindow8() on pixels of \p channels 1-byte channels.
 * \param[in] source      window of `channels`-byte pixels; only read.
 * \param[in] destination window of `channels`-byte pixels; its pixels in the
 *        region are written.
 * \param channels 1 to 4.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \return the statuses of qip_pelExpandWindow8(); ::QIP_E_EXPAND_ARG also
 *         for a channel count outside 1 to 4 and for pixels of another size.
 */
ZEMPELC_COLOUR_API int32_t qipc_pelExpandWindow8(const qimg_window* source, qimg_window* destination, int32_t channels,
                                                 int32_t a, int32_t b);

/**
 * \brief qip_pelTranspose8() on pixels of \p channels 1-byte channels.
 * \param[in]     source      bound image of `channels`-byte pixels; only read.
 * \param[in,out] destination unbound, or bound with `channels`-byte pixels.
 * \param channels 1 to 4.
 * \return the statuses of qip_pelTranspose8(); ::QIP_E_TRANSPOSE_ARG also
 *         for a channel count outside 1 to 4 and for pixels of another size.
 */
ZEMPELC_COLOUR_API int32_t qipc_pelTranspose8(const qimg_image* source, qimg_image* destination, int32_t channels);

/**
 * \brief qip_pelTransposeWindow8() on pixels of \p channels 1-byte channels.
 * \param[in] source      window of `channels`-byte pixels; only read.
 * \param[in] destination window of `channels`-byte pixels; its pixels in the
 *        transposed region are written.
 * \param channels 1 to 4.
 * \return the statuses of qip_pelTransposeWindow8(); ::QIP_E_TRANSPOSE_ARG
 *         also for a channel count outside 1 to 4 and for pixels of another
 *         size.
 */
ZEMPELC_COLOUR_API int32_t qipc_pelTransposeWindow8(const qimg_window* source, qimg_window* destination,
                                                    int32_t channels);

/**
 * \brief qip_pelSample8() on pixels of \p channels 1-byte channels.
 * \param[in]     source      bound image of `channels`-byte pixels; only read.
 * \param[in,out] destination unbound, or bound with `channels`-byte pixels.
 * \param channels 1 to 4.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \return the statuses of qip_pelSample8(); ::QIP_E_SAMPLE_ARG also for a
 *         channel count outside 1 to 4 and for pixels of another size.
 */
ZEMPELC_COLOUR_API int32_t qipc_pelSample8(const qimg_image* source, qimg_image* destination, int32_t channels,
                                           int32_t xStep, int32_t yStep);

/**
 * \brief qip_pelSample16() on pixels of \p channels 2-byte channels.
 * \param[in]     source      bound image of `2*channels`-byte pixels; only
 *        read.
 * \param[in,out] destination unbound, or bound with `2*channels`-byte pixels.
 * \param channels 1 to 4.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \return the statuses of qip_pelSample16(); ::QIP_E_SAMPLE_ARG also for a
 *         channel count outside 1 to 4 and for pixels of another size.
 */
ZEMPELC_COLOUR_API int32_t qipc_pelSample16(const qimg_image* source, qimg_image* destination, int32_t channels,
                                            int32_t xStep, int32_t yStep);

/**
 * \brief qip_pelSampleWindow8() on pixels of \p channels 1-byte channels.
 * \param[in] source      window of `channels`-byte pixels; only read.
 * \param[in] destination window of `channels`-byte pixels; its pixels in the
 *        region are written.
 * \param channels 1 to 4.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \return the statuses of qip_pelSampleWindow8(); ::QIP_E_SAMPLE_ARG also
 *         for a channel count outside 1 to 4 and for pixels of another size.
 */
ZEMPELC_COLOUR_API int32_t qipc_pelSampleWindow8(const qimg_window* source, qimg_window* destination, int32_t channels,
                                                 int32_t xStep, int32_t yStep);

/**
 * \brief The window form of qipc_pelSample16(): qip_pelSampleWindow8()'s
 *        rules on pixels of \p channels 2-byte channels.
 * \param[in] source      window of `2*channels`-byte pixels; only read.
 * \param[in] destination window of `2*channels`-byte pixels; its pixels in
 *        the region are written.
 * \param channels 1 to 4.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \return the statuses of qip_pelSampleWindow8(); ::QIP_E_SAMPLE_ARG also
 *         for a channel count outside 1 to 4 and for pixels of another size.
 *         The hook is asked about "qipc_pelSample16".
 */
ZEMPELC_COLOUR_API int32_t qipc_pelSampleWindow16(const qimg_window* source, qimg_window* destination,
                                                  int32_t channels, int32_t xStep, int32_t yStep);

/**
 * \brief qip_pelSpatialAvg8() on pixels of \p channels 1-byte channels, each
 *        channel averaged on its own (truncated mean).
 * \param[in]     source      bound image of `channels`-byte pixels; only read.
 * \param[in,out] destination unbound, or bound with `channels`-byte pixels.
 * \param channels 1 to 4.
 * \param a x factor (block width), at least 1.
 * \param b y factor (block height), at least 1.
 * \return the statuses of qip_pelSpatialAvg8(); ::QIP_E_SPATIALAVG_ARG also
 *         for a channel count outside 1 to 4 and for pixels of another size.
 */
ZEMPELC_COLOUR_API int32_t qipc_pelSpatialAvg8(const qimg_image* source, qimg_image* destination, int32_t channels,
                                               int32_t a, int32_t b);

/**
 * \brief qip_pelSpatialAvgWindow8() on pixels of \p channels 1-byte
 *        channels, each channel averaged on its own.
 * \param[in] source      window of `channels`-byte pixels; only read.
 * \param[in] destination window of `channels`-byte pixels; its pixels in the
 *        region are written.
 * \param channels 1 to 4.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \return the statuses of qip_pelSpatialAvgWindow8(); ::QIP_E_SPATIALAVG_ARG
 *         also for a channel count outside 1 to 4 and for pixels of another
 *         size. A destination sharing bytes with its source may need a
 *         temporary image of the region's size (see the file's notes).
 */
ZEMPELC_COLOUR_API int32_t qipc_pelSpatialAvgWindow8(const qimg_window* source, qimg_window* destination,
                                                     int32_t channels, int32_t a, int32_t b);

ZEM_EXTERN_C_END

#endif
