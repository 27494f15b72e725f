/**
 * \file zemimg.h
 * \brief zemimg and zemimgs: images and windows on their pixels.
 *
 * An image (::qimg_image) is a caller-owned record that is bound (has
 * pixels) or unbound. A window (::qimg_window) is a value record describing
 * a rectangle of an image's pixels; the operations read windows and copy
 * them before restricting them, so a caller's window records never change.
 *
 * Every function returns a status (zemdefs.h): ::QFAM_E_ARG for a null
 * pointer, otherwise as listed. The services keep no state: calls on
 * different records may run in different threads at the same time.
 */
#ifndef ZEMFAMILY_ZEMIMG_H
#define ZEMFAMILY_ZEMIMG_H

#include "zemdefs.h"
#include "zemmath.h"
#include "zemstd.h"

ZEM_EXTERN_C_BEGIN

/**
 * \brief A caller-owned image record.
 *
 * Construct it (qimg_image_construct(), qimg_image8_construct() or
 * qimg_image8_constructRect()) before any other use and destruct it
 * (qimg_image_destruct()) when done. `offsetX` and `offsetY` may be written
 * directly; the other fields belong to the image library and are read
 * through its services.
 */
typedef struct qimg_image {
    int32_t offsetX;  /**< Image x coordinate of the first pixel. */
    int32_t offsetY;  /**< Image y coordinate of the first pixel. */
    int32_t width;    /**< Width in pixels; 0 while unbound. */
    int32_t height;   /**< Height in pixels; 0 while unbound. */
    int32_t stride;   /**< Pixels from a row to the next (may be negative for external pixels). */
    int32_t pelSize;  /**< Bytes per pixel, 1 to 4, 6 or 8; 0 while unbound. */
    void* data;       /**< First pixel; null while unbound or for an empty image. */
    void* owned;      /**< Buffer this record allocated and releases, or null. */
    int32_t bound;    /**< Non-zero when the image has pixels; read it with qimg_imageConst_getIsBound(). */
    int32_t reserved; /**< Unused. */
    qmath_xformLinear imageFromClient; /**< Image-from-client transform: client to image coordinates. */
} qimg_image;

/**
 * \brief A view of a rectangle of an image's pixels.
 *
 * Pixel (px, py), in image coordinates, lies at
 * `data` + `pelSize`*((py - `y`)*`stride` + (px - `x`)). The buffer's first
 * pixel, the window's buffer origin, lies at
 * `data` - `pelSize`*(`rootY`*`stride` + `rootX`); two windows with one
 * origin and one stride lie in one buffer.
 */
typedef struct qimg_window {
    int32_t width;   /**< Width in pixels. */
    int32_t height;  /**< Height in pixels. */
    int32_t x;       /**< Image x coordinate of the first pixel. */
    int32_t y;       /**< Image y coordinate of the first pixel. */
    int32_t rootX;   /**< First pixel's column from the buffer's first pixel. */
    int32_t rootY;   /**< First pixel's row from the buffer's first pixel. */
    uint64_t owner;  /**< The image library's own: identifies the buffer; copied along, never read by zempelc. */
    int32_t stride;  /**< Pixels from a row to the next. */
    void* data;      /**< First pixel. */
    int32_t pelSize; /**< Bytes per pixel. */
} qimg_window;

/**
 * \brief Makes an unbound image at offset (0, 0) with identity transforms.
 * \param[out] img the record to initialise; whatever it held is overwritten,
 *        not released.
 * \return 0, or ::QFAM_E_ARG for a null \p img.
 */
ZEMFAMILY_API int32_t qimg_image_construct(qimg_image* img);
/**
 * \brief Makes a bound 8-bit image with a buffer of its own, at offset
 *        (0, 0) with identity transforms.
 * \param[out] img    the record to initialise; whatever it held is
 *        overwritten, not released; left unchanged on failure.
 * \param      width  width in pixels, at least 0.
 * \param      height height in pixels, at least 0.
 * \return 0; ::QFAM_E_ARG for a null \p img or a negative size;
 *         ::QFAM_E_NOMEM when the buffer cannot be allocated. Release the
 *         image with qimg_image_destruct().
 */
ZEMFAMILY_API int32_t qimg_image8_construct(qimg_image* img, int32_t width, int32_t height);
/**
 * \brief Makes a bound 8-bit image of the rectangle's size, at offset
 *        (\p rect x, \p rect y), so its pixels sit at the rectangle's image
 *        coordinates.
 * \param[out] img  the record to initialise, as for qimg_image8_construct().
 * \param[in]  rect position and size; width and height at least 0.
 * \return as qimg_image8_construct().
 */
ZEMFAMILY_API int32_t qimg_image8_constructRect(qimg_image* img, const qstd_rect32* rect);
/**
 * \brief Releases the buffer the record owns (never external pixels); the
 *        record becomes unbound and may be bound again.
 * \param[in,out] img a constructed image.
 * \return 0, or ::QFAM_E_ARG for a null \p img.
 */
ZEMFAMILY_API int32_t qimg_image_destruct(qimg_image* img);

/**
 * \brief Gives the image a new buffer of its own, releasing one it owned.
 *
 * Rows are padded to a multiple of 16 bytes and of the pixel size (48 bytes
 * for 3- and 6-byte pixels), so the stride counts whole pixels. Offset and
 * transforms stay. A width or height
 * of 0 makes a bound empty image (no pixels, null `data`).
 *
 * \param[in,out] img     a constructed image, bound or not.
 * \param         pelSize bytes per pixel: 1 to 4, 6 or 8 (one to four 1-byte
 *                        or 2-byte channels).
 * \param         width   width in pixels, at least 0.
 * \param         height  height in pixels, at least 0.
 * \return 0; ::QFAM_E_PELSIZE for another pixel size; ::QFAM_E_ARG for a null
 *         \p img or a negative size; ::QFAM_E_NOMEM when the buffer cannot be
 *         allocated (the image is then unchanged).
 */
ZEMFAMILY_API int32_t qimg_image_assignNew(qimg_image* img, int32_t pelSize, int32_t width, int32_t height);
/**
 * \brief Binds the image to caller-owned pixels, releasing a buffer it owned.
 *
 * The library never frees external pixels; they must outlive every use of
 * the image. Offset and transforms stay.
 *
 * \param[in,out] img     a constructed image.
 * \param         pelSize bytes per pixel: 1 to 4, 6 or 8 (one to four 1-byte
 *                        or 2-byte channels).
 * \param         width   width in pixels, at least 0.
 * \param         height  height in pixels, at least 0.
 * \param         stride  pixels from a row to the next; |stride| >= width when
 *                        there is more than one row; negative for rows going
 *                        upward in memory.
 * \param         data    the first pixel; may be null only for an empty image.
 * \return 0; ::QFAM_E_PELSIZE for another pixel size; ::QFAM_E_ARG for a null
 *         \p img, a negative size, a short stride or null pixels.
 */
ZEMFAMILY_API int32_t qimg_image_assignExternal(qimg_image* img, int32_t pelSize, int32_t width, int32_t height,
                                                int32_t stride, void* data);

/**
 * \brief Tells whether a read-only image is bound.
 * \param[in]  img   a constructed image.
 * \param[out] bound 1 when the image has pixels (also an empty bound image),
 *             else 0.
 * \return 0, or ::QFAM_E_ARG for a null argument.
 */
ZEMFAMILY_API int32_t qimg_imageConst_getIsBound(const qimg_image* img, int32_t* bound);
/**
 * \brief Tells whether an image is bound; as qimg_imageConst_getIsBound().
 * \param[in]  img   a constructed image.
 * \param[out] bound 1 when bound, else 0.
 * \return 0, or ::QFAM_E_ARG for a null argument.
 */
ZEMFAMILY_API int32_t qimg_image_getIsBound(qimg_image* img, int32_t* bound);

/**
 * \brief Fills a constructed transform handle with the image's
 *        image-from-client transform (client to image coordinates).
 * \param[in]     img a constructed image.
 * \param[in,out] h   a handle made by qmath_xformPtrhConst_construct().
 * \return 0, or ::QFAM_E_ARG for a null argument or an unconstructed handle.
 */
ZEMFAMILY_API int32_t qimg_imageConst_getImageFromClientXform(const qimg_image* img, qmath_xformPtrh* h);
/**
 * \brief Replaces the image's image-from-client transform by the handle's.
 * \param[in,out] img a constructed image.
 * \param[in]     h   a constructed handle.
 * \return 0, or ::QFAM_E_ARG for a null argument or an unconstructed handle.
 */
ZEMFAMILY_API int32_t qimg_image_setImageFromClientXform(qimg_image* img, const qmath_xformPtrh* h);
/**
 * \brief Copies all the source's transforms to the destination.
 * \param[in,out] destination image whose transforms are replaced.
 * \param[in]     source      image whose transforms are copied.
 * \return 0, or ::QFAM_E_ARG for a null argument.
 */
ZEMFAMILY_API int32_t qimg_image_copyXforms(qimg_image* destination, const qimg_image* source);

/**
 * \brief A window on the whole of a read-only bound image, at its offset:
 *        `x` = `offsetX`, `y` = `offsetY`, `rootX` = `rootY` = 0.
 * \param[out] out the window; unchanged on failure.
 * \param[in]  img a bound image.
 * \return 0; ::QFAM_E_UNBOUND for an unbound image; ::QFAM_E_RANGE when the
 *         offset plus the size leaves the 32-bit range; ::QFAM_E_ARG for a
 *         null argument.
 */
ZEMFAMILY_API int32_t qimg_windowConst_init(qimg_window* out, const qimg_image* img);
/**
 * \brief A window on the whole of a bound image, through which its pixels
 *        may be written; as qimg_windowConst_init().
 * \param[out] out the window; unchanged on failure.
 * \param[in]  img a bound image.
 * \return as qimg_windowConst_init().
 */
ZEMFAMILY_API int32_t qimg_window_init(qimg_window* out, qimg_image* img);

/**
 * \brief The read-only window's rectangle {x, y, width, height}.
 * \param[in]  w    a window.
 * \param[out] rect the rectangle.
 * \return 0, or ::QFAM_E_ARG for a null argument.
 */
ZEMFAMILY_API int32_t qimg_windowConst_getWindow(const qimg_window* w, qstd_rect32* rect);
/**
 * \brief The window's rectangle {x, y, width, height}; as
 *        qimg_windowConst_getWindow().
 * \param[in]  w    a window.
 * \param[out] rect the rectangle.
 * \return 0, or ::QFAM_E_ARG for a null argument.
 */
ZEMFAMILY_API int32_t qimg_window_getWindow(const qimg_window* w, qstd_rect32* rect);

/**
 * \brief Restricts a read-only window in place to its intersection with a
 *        rectangle, so it never describes memory outside its own.
 *
 * `data`, `x`, `y`, `rootX` and `rootY` move to the intersection's first
 * pixel; an empty intersection leaves width and height 0 and the first
 * pixel where it was.
 *
 * \param[in,out] w       the window (a copy the caller may change).
 * \param[in]     rect    the rectangle, in image coordinates.
 * \param[out]    clipped 1 when \p rect reached beyond the window, else 0;
 *                        may be null.
 * \return 0, or ::QFAM_E_ARG for a null \p w or \p rect.
 */
ZEMFAMILY_API int32_t qimg_windowConst_windowRect(qimg_window* w, const qstd_rect32* rect, int32_t* clipped);
/**
 * \brief Restricts a window in place to its intersection with a rectangle;
 *        as qimg_windowConst_windowRect().
 * \param[in,out] w       the window.
 * \param[in]     rect    the rectangle, in image coordinates.
 * \param[out]    clipped 1 when \p rect reached beyond the window, else 0;
 *                        may be null.
 * \return 0, or ::QFAM_E_ARG for a null \p w or \p rect.
 */
ZEMFAMILY_API int32_t qimg_window_windowRect(qimg_window* w, const qstd_rect32* rect, int32_t* clipped);

/**
 * \brief The intersection of two windows' rectangles and whether their
 *        pixels can share memory.
 * \param[in]  w1          a window.
 * \param[in]  w2          another window.
 * \param[out] rect        the intersection in image coordinates (width and
 *                         height 0 when empty).
 * \param[out] cannotShare 1 when the two windows' pixels have no byte in
 *                         common (also when one is empty), whatever their
 *                         origins and strides; 0 when they share a byte.
 * \return 0 (a non-empty intersection is no wider or higher than either
 *         window, so it always fits); ::QFAM_E_ARG for a null argument.
 */
ZEMFAMILY_API int32_t qimg_windowConst_gcr(const qimg_window* w1, const qimg_window* w2, qstd_rect32* rect,
                                           int32_t* cannotShare);

ZEM_EXTERN_C_END

#endif
