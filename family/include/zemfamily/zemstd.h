/**
 * \file zemstd.h
 * \brief zemstd: rectangles and the optimization hook.
 */
#ifndef ZEMFAMILY_ZEMSTD_H
#define ZEMFAMILY_ZEMSTD_H

#include "zemdefs.h"

ZEM_EXTERN_C_BEGIN

/** \brief A rectangle in image coordinates. */
typedef struct qstd_rect32 {
    int32_t x;      /**< Column of the first pixel. */
    int32_t y;      /**< Row of the first pixel. */
    int32_t width;  /**< Columns; 0 for an empty rectangle. */
    int32_t height; /**< Rows; 0 for an empty rectangle. */
} qstd_rect32;

/**
 * \brief Fills a rectangle.
 * \param[out] r      the rectangle.
 * \param      x      column of the first pixel.
 * \param      y      row of the first pixel.
 * \param      width  columns.
 * \param      height rows.
 * \return 0, or ::QFAM_E_ARG for a null \p r.
 */
ZEMFAMILY_API int32_t qstd_rect32_init(qstd_rect32* r, int32_t x, int32_t y, int32_t width, int32_t height);

/**
 * \brief Replaces \p r by its intersection with \p other.
 *
 * An empty result (also from a negative width or height) has width and
 * height 0 and keeps the x and y the intersection would start at.
 *
 * \param[in,out] r     the rectangle to intersect.
 * \param[in]     other the other rectangle.
 * \return 0 (a non-empty result is no wider or higher than either operand,
 *         so it always fits); ::QFAM_E_ARG for a null argument.
 */
ZEMFAMILY_API int32_t qstd_rect32_intersect(qstd_rect32* r, const qstd_rect32* other);

/**
 * \brief The type of the optimization hook: a function that answers
 *        non-zero when the optimized kernels of the named routine must not be
 *        used.
 * \param routineName the routine's name, a null-terminated wide string
 *        ("qip_pelExpand", "qip_pelTranspose8", "qip_pelSample",
 *        "qip_pelSample16" or "qip_pelSpatialAvg").
 * \return non-zero to make the operation use its portable kernel.
 */
typedef int32_t (*qprt_optimizationInhibitedFn)(const wchar_t* routineName);
/**
 * \brief The optimization hook: null (the default), or a function the
 *        operations ask, once per kernel dispatch, whether their accelerated
 *        kernels may run.
 *
 * Set by the application, read by the libraries, never written by them.
 * Accelerated and portable kernels write the same pixels, so the hook
 * changes speed, not results. The hook is called in the thread making the
 * library call, possibly from many threads at once, so it must be safe to
 * call concurrently. The libraries read the variable with an atomic load
 * each time they consult it: an application may install or remove a hook
 * while other threads are inside the library, as long as it stores the
 * variable atomically too (C11 `atomic_store`, or
 * `__atomic_store_n(&qprt_isOptimizationInhibitedFP, hook, __ATOMIC_RELEASE)`);
 * a call then uses the old or the new hook, never a torn value.
 */
ZEMFAMILY_API extern qprt_optimizationInhibitedFn qprt_isOptimizationInhibitedFP;

ZEM_EXTERN_C_END

#endif
