/* zemmthl: integer rounding helpers. They return the value itself. */
#ifndef ZEMFAMILY_ZEMMTHL_H
#define ZEMFAMILY_ZEMMTHL_H

#include "zemdefs.h"

ZEM_EXTERN_C_BEGIN

/* The least multiple of n not below v (multiples of n and of -n are the same).
   n == 0 gives v. A result beyond the 32-bit range saturates. */
ZEMFAMILY_API int32_t qxf_iCeil(int32_t v, int32_t n);

/* v / n rounded toward negative infinity. n == 0 gives 0; the one quotient
   beyond the range (INT32_MIN / -1) saturates. */
ZEMFAMILY_API int32_t qxf_iDiv(int32_t v, int32_t n);

/* Floor and ceiling as int32; values beyond the range saturate, NaN gives 0. */
ZEMFAMILY_API int32_t qmath_double_floor(double d);
ZEMFAMILY_API int32_t qmath_double_ceil(double d);

ZEM_EXTERN_C_END

#endif
