// zemmath: linear transforms and the handles that own them.
#include <zemfamily/zemmath.h>

#include "internal.h"

namespace {

// Builds, combines and reads linear transforms, each kept behind a handle that owns one heap copy.
// The construct calls allocate that copy, composing and reading need handles that already hold
// one, and destruct gives it back. Except in destruct, the injected fault is asked for before the
// arguments are checked, and a failing call leaves its outputs untouched.
qmath_xformLinear identity() { return qmath_xformLinear{1, 0, 0, 1, 0, 0}; }

// first after second: first(second(p)).
qmath_xformLinear compose(const qmath_xformLinear& f, const qmath_xformLinear& s) {
    qmath_xformLinear r;
    r.m11 = f.m11 * s.m11 + f.m12 * s.m21;
    r.m12 = f.m11 * s.m12 + f.m12 * s.m22;
    r.m21 = f.m21 * s.m11 + f.m22 * s.m21;
    r.m22 = f.m21 * s.m12 + f.m22 * s.m22;
    // The second's translation goes through the first's matrix before the first's own is added:
    // doubling x and adding 1 after a shift of 3 gives tx = 2 * 3 + 1 = 7.
    r.tx = f.m11 * s.tx + f.m12 * s.ty + f.tx;
    r.ty = f.m21 * s.tx + f.m22 * s.ty + f.ty;
    return r;
}

int32_t constructWith(qmath_xformPtrh* h, const qmath_xformLinear& value) {
    auto* p = static_cast<qmath_xformLinear*>(zemfam::allocate(sizeof(qmath_xformLinear)));
    if (!p) return QFAM_E_NOMEM;
    *p = value;
    // Replaces the pointer without releasing an earlier one, so a handle that holds a transform
    // must be destructed before it is constructed again.
    h->p = p;
    return 0;
}

}  // namespace

extern "C" {

int32_t qmath_xformLinear_initMatrixTransElements(qmath_xformLinear* out, double m11, double m12, double m21,
                                                  double m22, double tx, double ty) {
    if (int32_t f = zemfam::fault("qmath_xformLinear_initMatrixTransElements")) return f;
    if (!out) return QFAM_E_ARG;
    *out = qmath_xformLinear{m11, m12, m21, m22, tx, ty};
    return 0;
}

int32_t qmath_xformPtrhConst_construct(qmath_xformPtrh* h) {
    if (int32_t f = zemfam::fault("qmath_xformPtrhConst_construct")) return f;
    if (!h) return QFAM_E_ARG;
    return constructWith(h, identity());
}

int32_t qmath_xformPtrhConst_constructLinear(qmath_xformPtrh* h, const qmath_xformLinear* linear) {
    if (int32_t f = zemfam::fault("qmath_xformPtrhConst_constructLinear")) return f;
    if (!h || !linear) return QFAM_E_ARG;
    return constructWith(h, *linear);
}

int32_t qmath_xformPtrhConst_assignCompose(qmath_xformPtrh* result, const qmath_xformPtrh* first,
                                           const qmath_xformPtrh* second) {
    if (int32_t f = zemfam::fault("qmath_xformPtrhConst_assignCompose")) return f;
    // Nothing is allocated here, so result must already be constructed. It may be the same handle
    // as first or second, since compose finishes its value before the assignment.
    if (!result || !first || !second || !result->p || !first->p || !second->p) return QFAM_E_ARG;
    *result->p = compose(*first->p, *second->p);
    return 0;
}

int32_t qmath_xformPtrhConst_destruct(qmath_xformPtrh* h) {
    if (!h) return QFAM_E_ARG;
    // An injected failure is reported after the release, so tests of failing
    // destructors do not leak.
    const int32_t f = zemfam::fault("qmath_xformPtrhConst_destruct");
    zemfam::release(h->p);
    // Null marks the handle empty: a second destruct then releases nothing, and getLinear answers
    // QFAM_E_ARG.
    h->p = nullptr;
    return f;
}

int32_t qmath_xformPtrhConst_getLinear(const qmath_xformPtrh* h, qmath_xformLinear* out) {
    if (int32_t f = zemfam::fault("qmath_xformPtrhConst_getLinear")) return f;
    if (!h || !h->p || !out) return QFAM_E_ARG;
    *out = *h->p;
    return 0;
}

}  // extern "C"
