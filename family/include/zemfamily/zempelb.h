/**
 * \file zempelb.h
 * \brief zempelb: basic pixel operations.
 */
#ifndef ZEMFAMILY_ZEMPELB_H
#define ZEMFAMILY_ZEMPELB_H

#include "zemimg.h"

ZEM_EXTERN_C_BEGIN

/**
 * \brief Copies the 8-bit pixels where the two windows cover the same image
 *        coordinates; the windows may lie in one buffer and overlap.
 * \param[in] from window to read; pixel size 1.
 * \param[in] to   window whose pixels are written; pixel size 1; its record
 *            is only read.
 * \return 0 (also when the windows do not meet); ::QFAM_E_PELSIZE for another
 *         pixel size; ::QFAM_E_ARG for a null window.
 */
ZEMFAMILY_API int32_t qip_pelCopyWindow8(const qimg_window* from, qimg_window* to);

ZEM_EXTERN_C_END

#endif
