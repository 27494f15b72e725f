/**
 * \file zempelc.h
 * \brief Integer-factor geometric pixel operations: Expand, Transpose, Sample
 *        and Spatial average.
 *
 * Every operation comes at image level (`qip_pelExpand8`, ...), which takes
 * two ::qimg_image records, gives an unbound destination a buffer of the
 * right size and offset and sets the destination's image-from-client
 * transform; at window level (`qip_pelExpandWindow8`, ...), which takes two
 * ::qimg_window records and writes pixels only; and, for Expand, Sample and
 * Spatial average, as a rectangle query (`..._getOneSourceDestRect`), which
 * answers which destination rectangle the image-level call would write.
 *
 * All coordinates are image coordinates: an image's `offsetX`, `offsetY` and
 * a window's `x`, `y` are the image coordinates of its first pixel, so the
 * offsets, not the buffers, decide which pixels meet. The factors (x factor
 * first) are block sizes in the larger image: in the destination for Expand,
 * in the source for Sample and Spatial average; they must be at least 1.
 *
 * Every function returns a signed 32-bit status: negative means failure, and
 * every non-negative value means success. The statuses listed with each
 * function are those this library and the family stand-in (zemdefs.h)
 * produce; a failing family service's status is passed on as it came. A call
 * that refuses before its kernel runs has written no pixel, and no call ever
 * changes the caller's window records or the source image.
 *
 * \par Transform convention
 * An image's image-from-client transform maps client coordinates to the
 * image's own image coordinates, (u, v) to (m11*u + m12*v + tx,
 * m21*u + m22*v + ty) (see ::qmath_xformLinear). After a successful
 * image-level call that wrote a non-empty region, the destination's
 * image-from-client transform is the operation's map applied after the
 * source's: a client point p lands at the source image point S(p) and at the
 * destination image point M(S(p)), M being the map each function lists. The
 * translation (tx, ty) of M is in destination image coordinates: it is added
 * after the source coordinates were scaled.
 *
 * \par Threads
 * The library keeps no state and takes no locks; every call runs in the
 * calling thread. Calls may run at the same time on different threads as
 * long as no call writes a record or a pixel that another call reads or
 * writes: one source image may be shared by many calls, and many calls may
 * write disjoint windows of one destination buffer, but two calls must not
 * use the same destination image record. The only shared thing is the
 * optimization hook ::qprt_isOptimizationInhibitedFP, which is read once by
 * each call that writes a non-empty region (see its documentation for what
 * it may do).
 *
 * \par Memory
 * The library allocates only through the family stand-in: an unbound
 * destination's buffer (owned by the destination record, released by
 * qimg_image_destruct(), which the caller calls as for any image), two
 * transform handles at image level and, for Spatial average over one
 * buffer, possibly one temporary image; handles and temporary are released
 * before the call returns, on success and on failure alike. A buffer given
 * to an unbound destination stays with it when a later step fails.
 *
 * The guide (\ref guide) explains these ideas with a picture of each
 * operation.
 */
#ifndef ZEMPELC_ZEMPELC_H
#define ZEMPELC_ZEMPELC_H

#include <zemfamily/zemfamily.h>

/**
 * \def ZEMPELC_API
 * \brief Marks the exported functions: `dllexport` while building the DLL,
 *        `dllimport` for its callers on Windows (define `ZEMPELC_STATIC` when
 *        linking the library statically), default visibility elsewhere.
 */
#if defined(_WIN32)
#  if defined(ZEMPELC_BUILDING)
#    define ZEMPELC_API __declspec(dllexport)
#  elif defined(ZEMPELC_STATIC)
#    define ZEMPELC_API
#  else
#    define ZEMPELC_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ZEMPELC_API __attribute__((visibility("default")))
#else
#  define ZEMPELC_API
#endif

ZEM_EXTERN_C_BEGIN

/**
 * \name Statuses the library produces itself
 * Every other failure is a family service's status (zemdefs.h), passed on as
 * it came.
 * \{
 */
/** \brief 0x800003C3: an image-level call or a rectangle query was given a
 *  source image that is not bound. Nothing was changed. */
#define QIP_E_UNBOUND ZEM_FAILURE(0x03C3)
/** \brief 0x800006A1: a transposition would read and write the same pixels:
 *  some byte would be both read and written (see qip_pelTransposeWindow8()).
 *  Nothing was written. */
#define QIP_E_TRANSPOSE_OVERLAP ZEM_FAILURE(0x06A1)
/** \brief 0x800006A2: Transpose was given a null window, windows whose pixels
 *  are not 1 byte, a window whose end leaves the 32-bit range, or a
 *  non-empty region of a window without pixels. Nothing was written. */
#define QIP_E_TRANSPOSE_ARG ZEM_FAILURE(0x06A2)
/** \brief 0x800006A3: Expand was given a factor below 1, windows whose pixels
 *  are not 1 byte, or geometry whose products or ends leave the 32-bit range.
 *  Nothing was allocated or written. */
#define QIP_E_EXPAND_ARG ZEM_FAILURE(0x06A3)
/** \brief 0x800006A4: Sample was given a step below 1, windows of another
 *  pixel size than the call's (1 byte for the 8-bit calls, 2 for
 *  qip_pelSample16()), geometry beyond the 32-bit range, or, for an unbound
 *  destination, a source lying inside one block (a whole-block extent of
 *  -1). Nothing was allocated or written. */
#define QIP_E_SAMPLE_ARG ZEM_FAILURE(0x06A4)
/** \brief 0x800006A5: Spatial average was given a factor below 1, windows
 *  whose pixels are not 1 byte, geometry beyond the 32-bit range, a
 *  non-empty region of a window without pixels, or, for an unbound
 *  destination, a source lying inside one block. Nothing was allocated or
 *  written. */
#define QIP_E_SPATIALAVG_ARG ZEM_FAILURE(0x06A5)
/** \brief 0x80000601: an accelerated kernel declined the work. Internal: the
 *  acceleration gate then runs the portable kernel, so no call returns it. */
#define QIP_E_NO_ACCEL ZEM_FAILURE(0x0601)
/** \} */

/**
 * \brief Expand an 8-bit image by pixel replication: each source pixel
 *        becomes a block of \p a columns by \p b rows.
 *
 * Destination pixel (X, Y) takes source pixel (floor(X / a), floor(Y / b)),
 * in image coordinates, floor rounding toward negative infinity.
 *
 * \param[in]     source      bound image of 1-byte pixels; only read.
 * \param[in,out] destination image to write. Unbound: it is given a new
 *        buffer of a*width x b*height 1-byte pixels at offset
 *        (a*`offsetX`, b*`offsetY`) of the source, and every pixel of it is
 *        written. Bound: it keeps its buffer, size and offset, its pixels must
 *        be 1 byte, and only the pixels of its rectangle that the enlarged
 *        source {a*x, b*y, a*width, b*height} covers are written (the
 *        rectangle qip_pelExpand_getOneSourceDestRect() answers); the others
 *        keep their values.
 * \param a x factor (block width), at least 1.
 * \param b y factor (block height), at least 1.
 *
 * Transform: when the written region is not empty, the destination's
 * image-from-client transform becomes M = (a, 0, 0, b, 0, 0) after the
 * source's: source image point (x, y) is destination point (a*x, b*y), so
 * source pixel (i, j) covers exactly its block. An empty region leaves the
 * transform as it was.
 *
 * Allocation: the buffer of an unbound destination (released by
 * qimg_image_destruct() on the destination) and two transform handles,
 * released before the call returns. Regions that do not fall on whole blocks
 * are written in place, with no temporary image.
 *
 * \retval 0                  success (also when nothing was written).
 * \retval QIP_E_UNBOUND      the source is not bound; nothing changed.
 * \retval QIP_E_EXPAND_ARG   \p a or \p b below 1, the source's or a bound
 *         destination's pixels not 1 byte, or the enlarged rectangle beyond
 *         the 32-bit range; refused before an unbound destination is given a
 *         buffer.
 * \retval QFAM_E_ARG         a null image.
 * \retval QFAM_E_OVERLAP     a bound destination's pixels to write share
 *         memory with the source pixels to read; nothing written.
 * \retval QFAM_E_NOMEM       the destination buffer or a transform handle
 *         could not be allocated.
 * \retval QFAM_E_RANGE       an image's offset plus size leaves the 32-bit
 *         range.
 *
 * After a failure, an unbound destination keeps the buffer and offset it was
 * given (when it got that far), its pixels may be written, and its transform
 * is unchanged. Threads: see the file's notes; the hook is asked about
 * "qip_pelExpand", once per call that writes a non-empty region.
 */
ZEMPELC_API int32_t qip_pelExpand8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b);

/**
 * \brief Expand between two windows: write the part of the destination
 *        window that the source window, enlarged by (\p a, \p b), covers.
 *
 * The region written is R = the destination window's rectangle intersected
 * with {a*x, b*y, a*width, b*height} of the source window; destination pixel
 * (X, Y) of R takes source pixel (floor(X / a), floor(Y / b)). Pixels of the
 * destination window outside R keep their values; R may start or end inside
 * a block. The source pixels read are those whose blocks meet R. R is cut at
 * block edges into at most three spans across and three down (a partial
 * block at each end and the whole blocks between), and each of the at most
 * nine pieces is painted in place. No transform is changed.
 *
 * \param[in]     source      window of 1-byte pixels; only read.
 * \param[in]     destination window of 1-byte pixels; its record is only
 *        read, its pixels in R are written.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 *
 * One buffer: refused with ::QFAM_E_OVERLAP exactly when a byte of the
 * source pixels read (those whose blocks meet R) is also a byte of the
 * destination pixels of those blocks, whatever origins and strides the two
 * windows have; windows whose rows only interleave are expanded. Expand never
 * runs in place.
 *
 * Allocation: none, whatever the factors.
 *
 * \retval 0                  success; an empty R writes nothing.
 * \retval QIP_E_EXPAND_ARG   \p a or \p b below 1, a window's pixels not
 *         1 byte, a window with a negative size or an end beyond the 32-bit
 *         range, or an enlarged rectangle beyond it; nothing written.
 * \retval QFAM_E_ARG         a null window.
 * \retval QFAM_E_OVERLAP     the windows' pixels share memory (above);
 *         nothing written.
 *
 * Threads: see the file's notes; the hook is asked about "qip_pelExpand"
 * once, and its answer holds for every piece.
 */
ZEMPELC_API int32_t qip_pelExpandWindow8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);

/**
 * \brief The destination rectangle qip_pelExpand8() would write for these
 *        images and factors.
 *
 * The answer is the source image's rectangle enlarged, {a*x, b*y, a*width,
 * b*height}, which is the size and offset an unbound destination is given;
 * for a bound destination it is intersected with the destination's
 * rectangle. Nothing is allocated and no image changes.
 *
 * \param[in]  source      bound image; only read.
 * \param[in]  destination image, bound or not; only read.
 * \param a x factor; a negative one is answered (a rectangle of negative
 *        extent), zero is refused.
 * \param b y factor, as \p a.
 * \param[out] out         the answer; untouched when the source is unbound or
 *        the arguments are refused; after a later failure it holds the
 *        enlarged source rectangle.
 *
 * \retval 0                 success.
 * \retval QIP_E_UNBOUND     the source is not bound.
 * \retval QIP_E_EXPAND_ARG  a zero factor, a null \p out, or a product or end
 *         beyond the 32-bit range.
 * \retval QFAM_E_ARG        a null image.
 * \retval QFAM_E_RANGE      an image's offset plus size leaves the 32-bit
 *         range, or the intersection's extent does.
 *
 * Threads: reads only; may run beside any call that does not write the two
 * image records.
 */
ZEMPELC_API int32_t qip_pelExpand_getOneSourceDestRect(const qimg_image* source, const qimg_image* destination,
                                                       int32_t a, int32_t b, qstd_rect32* out);

/**
 * \brief Transpose an 8-bit image: exchange its rows and columns.
 *
 * Destination pixel (u, v) takes source pixel (v, u), in image coordinates.
 *
 * \param[in]     source      bound image of 1-byte pixels; only read.
 * \param[in,out] destination image to write. Unbound: it is given a new
 *        buffer of height x width 1-byte pixels at offset (`offsetY`,
 *        `offsetX`) of the source, and every pixel of it is written. Bound:
 *        it keeps its buffer, size and offset, and only the pixels (u, v) of
 *        its rectangle whose source pixel (v, u) lies in the source are
 *        written.
 *
 * Transform: when the written region is not empty, all the source's
 * transforms are first copied to the destination, then its image-from-client
 * transform becomes M = (0, 1, 1, 0, 0, 0) after the source's: source image
 * point (x, y) is destination point (y, x). An empty region leaves the
 * transforms as they were.
 *
 * Allocation: the buffer of an unbound destination (released by
 * qimg_image_destruct()) and two transform handles, released before the call
 * returns.
 *
 * \retval 0                        success (also when nothing was written).
 * \retval QIP_E_UNBOUND            the source is not bound; nothing changed.
 * \retval QIP_E_TRANSPOSE_ARG      the source's or a bound destination's
 *         pixels are not 1 byte; refused before an unbound destination is
 *         given a buffer.
 * \retval QIP_E_TRANSPOSE_OVERLAP  a bound destination whose pixels to write
 *         meet the source pixels to read (also the source image passed as
 *         its own destination); nothing written.
 * \retval QFAM_E_ARG               a null image.
 * \retval QFAM_E_NOMEM             the destination buffer or a transform
 *         handle could not be allocated.
 * \retval QFAM_E_RANGE             an image's offset plus size leaves the
 *         32-bit range.
 *
 * After a failure, an unbound destination keeps the buffer and offset it was
 * given, and a failure while setting the transform may leave the source's
 * transforms copied. Threads: see the file's notes; the hook is asked about
 * "qip_pelTranspose8".
 */
ZEMPELC_API int32_t qip_pelTranspose8(const qimg_image* source, qimg_image* destination);

/**
 * \brief Transpose between two windows: destination pixel (u, v) takes
 *        source pixel (v, u).
 *
 * The region is R = the source window's rectangle intersected with the
 * destination window seen in source coordinates ({y, x, height, width} of
 * the destination window). The destination pixels written are those at
 * (v, u) for every source pixel (u, v) of R; the others keep their values.
 * No transform is changed.
 *
 * \param[in] source      window of 1-byte pixels; only read.
 * \param[in] destination window of 1-byte pixels; its record is only read,
 *        its pixels in the transposed R are written.
 *
 * One buffer: refused with ::QIP_E_TRANSPOSE_OVERLAP exactly when some byte
 * would be both read and written, however the two windows describe their
 * buffer (one origin and stride, a sub-image and its parent, an upside-down
 * view, every other row); windows whose bytes only interleave are transposed.
 * A transposition in place never runs: one window as source and destination
 * is refused whenever R is not empty.
 *
 * Allocation: none.
 *
 * \retval 0                        success; an empty R writes nothing.
 * \retval QIP_E_TRANSPOSE_ARG      a null window, pixels not 1 byte, a
 *         window whose end leaves the 32-bit range, or a non-empty R on a
 *         window without pixels.
 * \retval QIP_E_TRANSPOSE_OVERLAP  reading and writing would meet (above).
 *
 * Nothing is written when the call fails. Threads: see the file's notes; the
 * hook is asked about "qip_pelTranspose8".
 */
ZEMPELC_API int32_t qip_pelTransposeWindow8(const qimg_window* source, qimg_window* destination);

/**
 * \brief Sample an 8-bit image: keep one pixel of each whole block of
 *        \p xStep x \p yStep source pixels.
 *
 * Blocks are aligned to multiples of the steps in image coordinates; block
 * (u, v) covers source columns u*xStep to u*xStep + xStep - 1 and rows
 * v*yStep to v*yStep + yStep - 1, and destination pixel (u, v) takes its
 * representative, source pixel (u*xStep + (xStep - 1)/2,
 * v*yStep + (yStep - 1)/2) (integer division: the middle pixel for an odd
 * step, the one before the middle for an even step). Only blocks lying
 * wholly inside the source take part.
 *
 * \param[in]     source      bound image of 1-byte pixels; only read.
 * \param[in,out] destination image to write. Unbound: it becomes the
 *        whole-block rectangle of the source: offset (x', y') with
 *        x' = ceil(offsetX / xStep), size width' x height' with
 *        width' = floor((offsetX + width) / xStep) - x' (likewise down); every
 *        pixel is written. A width' or height' of 0 (the source holds no whole
 *        block but touches a block edge) makes a bound empty image. Bound: it
 *        keeps its buffer, size and offset, its pixels must be 1 byte, and
 *        only the pixels of its rectangle inside the whole-block rectangle are
 *        written.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 *
 * Transform: when the written region is not empty, the destination's
 * image-from-client transform becomes M = (1/xStep, 0, 0, 1/yStep, tx, ty)
 * after the source's, with tx = 0.5/xStep for an even xStep and 0 for an odd
 * one (ty likewise): M takes the centre of each representative pixel to the
 * centre of its destination pixel, pixel (i, j) covering [i, i+1) x [j, j+1).
 *
 * Allocation: the buffer of an unbound destination (released by
 * qimg_image_destruct()) and two transform handles, released before the call
 * returns.
 *
 * \retval 0                 success (also when nothing was written).
 * \retval QIP_E_UNBOUND     the source is not bound; nothing changed.
 * \retval QIP_E_SAMPLE_ARG  a step below 1, pixels not 1 byte, geometry
 *         beyond the 32-bit range, or for an unbound destination a width' or
 *         height' of -1 (the source lies strictly inside one block); refused
 *         before an unbound destination is given a buffer.
 * \retval QFAM_E_ARG        a null image.
 * \retval QFAM_E_OVERLAP    a bound destination's pixels to write share
 *         memory with the source pixels to read; nothing written.
 * \retval QFAM_E_NOMEM      the destination buffer or a transform handle
 *         could not be allocated.
 * \retval QFAM_E_RANGE      an image's offset plus size leaves the 32-bit
 *         range.
 *
 * After a failure, an unbound destination keeps the buffer and offset it was
 * given, and its transform is unchanged. Threads: see the file's notes; the
 * hook is asked about "qip_pelSample".
 */
ZEMPELC_API int32_t qip_pelSample8(const qimg_image* source, qimg_image* destination, int32_t xStep, int32_t yStep);

/**
 * \brief Sample a 16-bit image: qip_pelSample8() for 2-byte pixels.
 *
 * Everything qip_pelSample8() says holds, with 2-byte pixels in the source,
 * in a bound destination and in the buffer an unbound destination is given.
 * There is no window-level 16-bit call.
 *
 * \param[in]     source      bound image of 2-byte pixels; only read.
 * \param[in,out] destination image to write, unbound or of 2-byte pixels.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 *
 * \retval 0                 success.
 * \retval QIP_E_UNBOUND     the source is not bound.
 * \retval QIP_E_SAMPLE_ARG  as for qip_pelSample8(), with pixels that are not
 *         2 bytes.
 * \retval QFAM_E_ARG        a null image.
 * \retval QFAM_E_OVERLAP    as for qip_pelSample8().
 * \retval QFAM_E_NOMEM      as for qip_pelSample8().
 * \retval QFAM_E_RANGE      as for qip_pelSample8().
 *
 * Threads: see the file's notes; the hook is asked about "qip_pelSample16".
 */
ZEMPELC_API int32_t qip_pelSample16(const qimg_image* source, qimg_image* destination, int32_t xStep, int32_t yStep);

/**
 * \brief Sample between two 8-bit windows: write the part of the destination
 *        window that the whole blocks of the source window cover.
 *
 * The destination region is the destination window's rectangle intersected
 * with the whole-block rectangle of the source window (see qip_pelSample8());
 * each of its pixels (u, v) takes source pixel (u*xStep + (xStep - 1)/2,
 * v*yStep + (yStep - 1)/2). Source pixels of partial blocks are never read;
 * destination pixels outside the region keep their values. No transform is
 * changed.
 *
 * \param[in] source      window of 1-byte pixels; only read.
 * \param[in] destination window of 1-byte pixels; its record is only read,
 *        its pixels in the region are written.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 *
 * One buffer: refused with ::QFAM_E_OVERLAP exactly when the source blocks
 * read and the destination region share a byte, whatever the windows'
 * origins and strides.
 *
 * Allocation: none.
 *
 * \retval 0                 success; an empty region writes nothing.
 * \retval QIP_E_SAMPLE_ARG  a step below 1, pixels not 1 byte, a window with
 *         a negative size or an end beyond the 32-bit range.
 * \retval QFAM_E_ARG        a null window.
 * \retval QFAM_E_OVERLAP    the windows' pixels share memory (above).
 *
 * Nothing is written when the call fails. Threads: see the file's notes; the
 * hook is asked about "qip_pelSample".
 */
ZEMPELC_API int32_t qip_pelSampleWindow8(const qimg_window* source, qimg_window* destination, int32_t xStep,
                                         int32_t yStep);

/**
 * \brief The destination rectangle qip_pelSample8() or qip_pelSample16()
 *        would write for these images and steps.
 *
 * The answer is the whole-block rectangle of the source image (the offset
 * and size an unbound destination is given, widths and heights of 0 and -1
 * included); for a bound destination it is intersected with the
 * destination's rectangle. Nothing is allocated and no image changes.
 *
 * \param[in]  source      bound image; only read.
 * \param[in]  destination image, bound or not; only read.
 * \param xStep block width; a negative one is answered with the geometry it
 *        gives, zero is refused.
 * \param yStep block height, as \p xStep.
 * \param[out] out         the answer; untouched when the source is unbound or
 *        the arguments are refused; after a later failure it holds the
 *        whole-block rectangle.
 *
 * \retval 0                 success.
 * \retval QIP_E_UNBOUND     the source is not bound.
 * \retval QIP_E_SAMPLE_ARG  a zero step, a null \p out, or geometry beyond
 *         the 32-bit range.
 * \retval QFAM_E_ARG        a null image.
 * \retval QFAM_E_RANGE      an image's offset plus size leaves the 32-bit
 *         range, or the intersection's extent does.
 *
 * Threads: reads only.
 */
ZEMPELC_API int32_t qip_pelSample_getOneSourceDestRect(const qimg_image* source, const qimg_image* destination,
                                                       int32_t xStep, int32_t yStep, qstd_rect32* out);

/**
 * \brief Spatial average of an 8-bit image: each destination pixel is the
 *        truncated mean of a whole block of \p a x \p b source pixels.
 *
 * Destination pixel (u, v) = floor(sum / (a*b)), the sum taken over source
 * columns a*u to a*u + a - 1 and rows b*v to b*v + b - 1 (image coordinates),
 * with no rounding term; sums are exact for every block size. Blocks are
 * aligned to multiples of the factors, and only blocks lying wholly inside
 * the source take part.
 *
 * \param[in]     source      bound image of 1-byte pixels; only read.
 * \param[in,out] destination image to write. Unbound: it becomes the
 *        whole-block rectangle of the source, as for qip_pelSample8() (a width
 *        or height of 0 makes a bound empty image); every pixel is written.
 *        Bound: it keeps its buffer, size and offset, its pixels must be
 *        1 byte, and only the pixels of its rectangle inside the whole-block
 *        rectangle are written.
 * \param a x factor (block width), at least 1.
 * \param b y factor (block height), at least 1.
 *
 * Transform: when the written region is not empty, the destination's
 * image-from-client transform becomes M = (1/a, 0, 0, 1/b, 0.5/a, 0.5/b)
 * after the source's: source image point (x, y) is destination point
 * ((x + 0.5)/a, (y + 0.5)/b). Factors 1 and 1 give a translation by one half,
 * not the identity.
 *
 * Allocation: the buffer of an unbound destination (released by
 * qimg_image_destruct()), two transform handles and, for a bound destination
 * whose buffer the source shares (see qip_pelSpatialAvgWindow8()), possibly
 * a temporary image of the region's size; all but the buffer are released
 * before the call returns.
 *
 * \retval 0                     success (also when nothing was written).
 * \retval QIP_E_UNBOUND         the source is not bound; nothing changed.
 * \retval QIP_E_SPATIALAVG_ARG  a factor below 1, pixels not 1 byte, geometry
 *         beyond the 32-bit range, or for an unbound destination a width or
 *         height of -1; refused before an unbound destination is given a
 *         buffer.
 * \retval QFAM_E_ARG            a null image.
 * \retval QFAM_E_NOMEM          the destination buffer, a transform handle or
 *         the temporary image could not be allocated.
 * \retval QFAM_E_RANGE          an image's offset plus size leaves the 32-bit
 *         range.
 *
 * After a failure, an unbound destination keeps the buffer and offset it was
 * given, and its transform is unchanged. Threads: see the file's notes; the
 * hook is asked about "qip_pelSpatialAvg".
 */
ZEMPELC_API int32_t qip_pelSpatialAvg8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b);

/**
 * \brief Spatial average between two 8-bit windows: average the whole blocks
 *        of the source window into the part of the destination window they
 *        map to.
 *
 * The destination region D is the whole-block rectangle of the source window
 * (blocks aligned to multiples of the factors in image coordinates, only
 * those wholly inside the window) intersected with the destination window's
 * rectangle; pixel (u, v) of D becomes the truncated mean of source columns
 * a*u to a*u + a - 1 and rows b*v to b*v + b - 1. Pixels outside D keep
 * their values; source pixels of partial blocks are never read. No transform
 * is changed.
 *
 * \param[in] source      window of 1-byte pixels; only read.
 * \param[in] destination window of 1-byte pixels; its record is only read,
 *        its pixels in D are written.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 *
 * One buffer: never refused, and the result always equals that of two
 * separate buffers. The blocks are averaged straight into the destination
 * when the source region and D share no byte, or when, with one stride and
 * D's first pixel dy rows and dx columns from the source region's first pixel
 * in the buffer, dy < 0, or 0 <= dy < b and dx < a (writes then never reach a
 * block still to be read). Every other placement that shares bytes
 * (different strides included) goes through a temporary image.
 *
 * Allocation: only in that last case, a temporary 8-bit image of D's size,
 * released before the call returns.
 *
 * \retval 0                     success; an empty D writes nothing.
 * \retval QIP_E_SPATIALAVG_ARG  a factor below 1, pixels not 1 byte, geometry
 *         beyond the 32-bit range, a block area a*b above (2^64 - 1)/255 (sums would
 *         no longer be exact), or a non-empty D on a window without pixels.
 * \retval QFAM_E_ARG            a null window.
 * \retval QFAM_E_NOMEM          the temporary image could not be allocated;
 *         nothing written.
 *
 * Threads: see the file's notes; the hook is asked about "qip_pelSpatialAvg".
 */
ZEMPELC_API int32_t qip_pelSpatialAvgWindow8(const qimg_window* source, qimg_window* destination, int32_t a,
                                             int32_t b);

/**
 * \brief The destination rectangle qip_pelSpatialAvg8() would write for these
 *        images and factors.
 *
 * The answer is the whole-block rectangle of the source image (the offset
 * and size an unbound destination is given, widths and heights of 0 and -1
 * included); for a bound destination it is intersected with the
 * destination's rectangle. Nothing is allocated and no image changes.
 *
 * \param[in]  source      bound image; only read.
 * \param[in]  destination image, bound or not; only read.
 * \param a x factor; a negative one is answered with the geometry it gives,
 *        zero is refused.
 * \param b y factor, as \p a.
 * \param[out] out         the answer; untouched when the source is unbound,
 *        a window cannot be made or the arguments are refused; after a
 *        failing intersection its content is not defined.
 *
 * \retval 0                     success.
 * \retval QIP_E_UNBOUND         the source is not bound.
 * \retval QIP_E_SPATIALAVG_ARG  a zero factor, a null \p out, or geometry
 *         beyond the 32-bit range.
 * \retval QFAM_E_ARG            a null image.
 * \retval QFAM_E_RANGE          an image's offset plus size leaves the 32-bit
 *         range, or the intersection's extent does.
 *
 * Threads: reads only.
 */
ZEMPELC_API int32_t qip_pelSpatialAvg_getOneSourceDestRect(const qimg_image* source, const qimg_image* destination,
                                                           int32_t a, int32_t b, qstd_rect32* out);

ZEM_EXTERN_C_END

#endif
