/* zempels: pixel-function support. */
#ifndef ZEMFAMILY_ZEMPELS_H
#define ZEMFAMILY_ZEMPELS_H

#include "zemimg.h"

ZEM_EXTERN_C_BEGIN

/* QFAM_E_OVERLAP when the pixels of the two windows share memory, 0 when they
   cannot meet. Exact for two windows over one buffer with one stride, by the
   byte spans the windows cover otherwise. Empty windows never meet. */
ZEMFAMILY_API int32_t qip_pelfunc_checkMemoryOverlap(const qimg_window* source, const qimg_window* destination);

ZEM_EXTERN_C_END

#endif
