/**
 * \file zempels.h
 * \brief zempels: pixel-function support.
 */
#ifndef ZEMFAMILY_ZEMPELS_H
#define ZEMFAMILY_ZEMPELS_H

#include "zemimg.h"

ZEM_EXTERN_C_BEGIN

/**
 * \brief Tells whether an operation may read one window and write the
 *        other: refuses windows whose pixels share memory.
 *
 * Exact whatever the two windows' origins and strides: the windows are
 * refused when some byte lies in a row of both, and pass when their rows only
 * interleave. Empty windows never meet. Windows whose rows would span 2^62
 * bytes or more (no real buffer does) are taken to meet every other.
 *
 * \param[in] source      the window to read.
 * \param[in] destination the window to write.
 * \return 0 when the pixels share no byte; ::QFAM_E_OVERLAP when they do;
 *         ::QFAM_E_ARG for a null window.
 */
ZEMFAMILY_API int32_t qip_pelfunc_checkMemoryOverlap(const qimg_window* source, const qimg_window* destination);

ZEM_EXTERN_C_END

#endif
