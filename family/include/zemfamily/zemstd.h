/* zemstd: rectangles and the optimization hook. */
#ifndef ZEMFAMILY_ZEMSTD_H
#define ZEMFAMILY_ZEMSTD_H

#include "zemdefs.h"

ZEM_EXTERN_C_BEGIN

typedef struct qstd_rect32 {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} qstd_rect32;

ZEMFAMILY_API int32_t qstd_rect32_init(qstd_rect32* r, int32_t x, int32_t y, int32_t width, int32_t height);

/* Replaces *r by its intersection with *other. An empty result (also from a
   negative width or height) has width and height 0 and keeps the x and y the
   intersection would start at. QFAM_E_RANGE when the result's extent does not
   fit in 32 bits. */
ZEMFAMILY_API int32_t qstd_rect32_intersect(qstd_rect32* r, const qstd_rect32* other);

/* The hook that can keep accelerated kernels from being used: null, or a
   function that answers non-zero for a routine name whose optimizations are
   inhibited. Read by the libraries, set by the application. */
typedef int32_t (*qprt_optimizationInhibitedFn)(const wchar_t* routineName);
ZEMFAMILY_API extern qprt_optimizationInhibitedFn qprt_isOptimizationInhibitedFP;

ZEM_EXTERN_C_END

#endif
