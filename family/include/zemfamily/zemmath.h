/**
 * \file zemmath.h
 * \brief zemmath: linear coordinate transforms and handles that own them.
 */
#ifndef ZEMFAMILY_ZEMMATH_H
#define ZEMFAMILY_ZEMMATH_H

#include "zemdefs.h"

ZEM_EXTERN_C_BEGIN

/**
 * \brief A linear transform with translation: it maps (u, v) to
 *        (m11*u + m12*v + tx, m21*u + m22*v + ty).
 */
typedef struct qmath_xformLinear {
    double m11; /**< Weight of u in the first coordinate. */
    double m12; /**< Weight of v in the first coordinate. */
    double m21; /**< Weight of u in the second coordinate. */
    double m22; /**< Weight of v in the second coordinate. */
    double tx;  /**< Added to the first coordinate. */
    double ty;  /**< Added to the second coordinate. */
} qmath_xformLinear;

/**
 * \brief A handle owning one transform, allocated by its constructor.
 *
 * Construct it (qmath_xformPtrhConst_construct() or
 * qmath_xformPtrhConst_constructLinear()) before use and release it with
 * qmath_xformPtrhConst_destruct().
 */
typedef struct qmath_xformPtrh {
    qmath_xformLinear* p; /**< The owned transform; null before construction and after destruction. */
} qmath_xformPtrh;

/**
 * \brief Fills a transform from its six numbers.
 * \param[out] out the transform.
 * \param m11 weight of u in the first coordinate.
 * \param m12 weight of v in the first coordinate.
 * \param m21 weight of u in the second coordinate.
 * \param m22 weight of v in the second coordinate.
 * \param tx  translation of the first coordinate.
 * \param ty  translation of the second coordinate.
 * \return 0, or ::QFAM_E_ARG for a null \p out.
 */
ZEMFAMILY_API int32_t qmath_xformLinear_initMatrixTransElements(qmath_xformLinear* out, double m11, double m12,
                                                                double m21, double m22, double tx, double ty);

/**
 * \brief Constructs a handle holding the identity.
 * \param[out] h the handle; its previous transform is not released.
 * \return 0; ::QFAM_E_NOMEM when the transform cannot be allocated;
 *         ::QFAM_E_ARG for a null \p h.
 */
ZEMFAMILY_API int32_t qmath_xformPtrhConst_construct(qmath_xformPtrh* h);
/**
 * \brief Constructs a handle holding a copy of a transform.
 * \param[out] h      the handle; its previous transform is not released.
 * \param[in]  linear the transform to hold.
 * \return as qmath_xformPtrhConst_construct().
 */
ZEMFAMILY_API int32_t qmath_xformPtrhConst_constructLinear(qmath_xformPtrh* h, const qmath_xformLinear* linear);
/**
 * \brief result := first after second: the point goes through \p second,
 *        then through \p first.
 * \param[in,out] result a constructed handle; may be \p first or \p second.
 * \param[in]     first  the transform applied last.
 * \param[in]     second the transform applied first.
 * \return 0, or ::QFAM_E_ARG for a null or unconstructed handle.
 */
ZEMFAMILY_API int32_t qmath_xformPtrhConst_assignCompose(qmath_xformPtrh* result, const qmath_xformPtrh* first,
                                                         const qmath_xformPtrh* second);
/**
 * \brief Releases the handle's transform; the handle may be constructed again.
 * \param[in,out] h a handle, constructed or already destructed.
 * \return 0, or ::QFAM_E_ARG for a null \p h.
 */
ZEMFAMILY_API int32_t qmath_xformPtrhConst_destruct(qmath_xformPtrh* h);
/**
 * \brief Reads the six numbers of the handle's transform.
 * \param[in]  h   a constructed handle.
 * \param[out] out the transform.
 * \return 0, or ::QFAM_E_ARG for a null argument or an unconstructed handle.
 */
ZEMFAMILY_API int32_t qmath_xformPtrhConst_getLinear(const qmath_xformPtrh* h, qmath_xformLinear* out);

ZEM_EXTERN_C_END

#endif
