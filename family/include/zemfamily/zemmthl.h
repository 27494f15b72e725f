/**
 * \file zemmthl.h
 * \brief zemmthl: integer rounding helpers. They return the value itself,
 *        not a status.
 */
#ifndef ZEMFAMILY_ZEMMTHL_H
#define ZEMFAMILY_ZEMMTHL_H

#include "zemdefs.h"

ZEM_EXTERN_C_BEGIN

/**
 * \brief The least multiple of \p n not below \p v.
 * \param v the value.
 * \param n the divisor; multiples of n and of -n are the same.
 * \return the multiple; \p v when \p n is 0; saturated to the 32-bit range.
 */
ZEMFAMILY_API int32_t qxf_iCeil(int32_t v, int32_t n);

/**
 * \brief \p v / \p n rounded toward negative infinity.
 * \param v the dividend.
 * \param n the divisor.
 * \return the quotient; 0 when \p n is 0; INT32_MAX for INT32_MIN / -1.
 */
ZEMFAMILY_API int32_t qxf_iDiv(int32_t v, int32_t n);

/**
 * \brief The floor of a double as an int32_t.
 * \param d the value.
 * \return the floor, saturated to the 32-bit range; 0 for NaN.
 */
ZEMFAMILY_API int32_t qmath_double_floor(double d);
/**
 * \brief The ceiling of a double as an int32_t.
 * \param d the value.
 * \return the ceiling, saturated to the 32-bit range; 0 for NaN.
 */
ZEMFAMILY_API int32_t qmath_double_ceil(double d);

ZEM_EXTERN_C_END

#endif
