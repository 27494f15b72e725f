/* zempelb: basic pixel operations. */
#ifndef ZEMFAMILY_ZEMPELB_H
#define ZEMFAMILY_ZEMPELB_H

#include "zemimg.h"

ZEM_EXTERN_C_BEGIN

/* Copies the 8-bit pixels where the two windows cover the same image
   coordinates. Both windows must have pixel size 1. */
ZEMFAMILY_API int32_t qip_pelCopyWindow8(const qimg_window* from, qimg_window* to);

ZEM_EXTERN_C_END

#endif
