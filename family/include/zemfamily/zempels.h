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
 * Exact for two windows over one buffer with one stride whose rows stay
 * within the stride (their rectangles in the buffer are compared); for any
 * other pair the byte spans from each window's first to last pixel are
 * compared. Empty windows never meet.
 *
 * \param[in] source      the window to read.
 * \param[in] destination the window to write.
 * \return 0 when the pixels cannot meet; ::QFAM_E_OVERLAP when they may;
 *         ::QFAM_E_ARG for a null window.
 */
ZEMFAMILY_API int32_t qip_pelfunc_checkMemoryOverlap(const qimg_window* source, const qimg_window* destination);

ZEM_EXTERN_C_END

#endif
