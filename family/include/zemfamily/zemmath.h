/* zemmath: linear coordinate transforms and handles to them. */
#ifndef ZEMFAMILY_ZEMMATH_H
#define ZEMFAMILY_ZEMMATH_H

#include "zemdefs.h"

ZEM_EXTERN_C_BEGIN

/* Maps (u, v) to (m11*u + m12*v + tx, m21*u + m22*v + ty). */
typedef struct qmath_xformLinear {
    double m11, m12, m21, m22;
    double tx, ty;
} qmath_xformLinear;

/* A handle owning one transform; construct before use, destruct after. */
typedef struct qmath_xformPtrh {
    qmath_xformLinear* p;
} qmath_xformPtrh;

ZEMFAMILY_API int32_t qmath_xformLinear_initMatrixTransElements(qmath_xformLinear* out, double m11, double m12,
                                                                double m21, double m22, double tx, double ty);

/* A handle holding the identity. */
ZEMFAMILY_API int32_t qmath_xformPtrhConst_construct(qmath_xformPtrh* h);
ZEMFAMILY_API int32_t qmath_xformPtrhConst_constructLinear(qmath_xformPtrh* h, const qmath_xformLinear* linear);
/* result := first after second (second applied first); result may be first or second. */
ZEMFAMILY_API int32_t qmath_xformPtrhConst_assignCompose(qmath_xformPtrh* result, const qmath_xformPtrh* first,
                                                         const qmath_xformPtrh* second);
ZEMFAMILY_API int32_t qmath_xformPtrhConst_destruct(qmath_xformPtrh* h);
/* Reads the six numbers back. */
ZEMFAMILY_API int32_t qmath_xformPtrhConst_getLinear(const qmath_xformPtrh* h, qmath_xformLinear* out);

ZEM_EXTERN_C_END

#endif
