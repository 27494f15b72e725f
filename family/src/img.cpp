// zemimg and zemimgs: image records, their buffers and transforms, windows.
#include <zemfamily/zemimg.h>

#include <algorithm>
#include <cstring>

#include "internal.h"

namespace {

// The values follow the field order m11, m12, m21, m22, tx, ty, so (u, v) maps to itself.
constexpr qmath_xformLinear kIdentity{1, 0, 0, 1, 0, 0};
constexpr int64_t kRowAlign = 16;  // bytes

// Pixels of one to four 1-byte channels, or one to four 2-byte ones.
bool pelSizeTaken(int32_t pelSize) { return (pelSize >= 1 && pelSize <= 4) || pelSize == 6 || pelSize == 8; }

// Rows are padded to a multiple of both the alignment and the pixel size,
// so that the stride in pixels stays exact: 16 bytes, 48 for 3 and 6. Both
// divisors are constants, so that no division instruction runs (every
// image-level call with an unbound destination comes here).
int64_t paddedRowBytes(int64_t bytes, int32_t pelSize) {
    constexpr int64_t kTriple = 3 * kRowAlign;
    return pelSize % 3 == 0 ? (bytes + kTriple - 1) / kTriple * kTriple
                            : (bytes + kRowAlign - 1) / kRowAlign * kRowAlign;
}

// Returns the record to the unbound state but leaves the offset and imageFromClient alone, which
// is how rebinding an image keeps them. For external pixels owned is null, so the caller's memory
// is only forgotten, not freed.
void releaseBuffer(qimg_image* img) {
    zemfam::release(img->owned);
    img->owned = nullptr;
    img->data = nullptr;
    img->bound = 0;
    img->width = img->height = img->stride = img->pelSize = 0;
}

int32_t allocateBuffer(qimg_image* img, int32_t pelSize, int32_t width, int32_t height) {
    if (!pelSizeTaken(pelSize)) return QFAM_E_PELSIZE;
    if (width < 0 || height < 0) return QFAM_E_ARG;
    const int64_t rowBytes = paddedRowBytes(int64_t{width} * pelSize, pelSize);
    if (rowBytes / pelSize > INT32_MAX) return QFAM_E_NOMEM;
    const int64_t bytes = rowBytes * height;  // below 2^63: both factors are below 2^32
    if (static_cast<uint64_t>(bytes) > SIZE_MAX / 2) return QFAM_E_NOMEM;
    void* p = nullptr;
    if (bytes > 0) {
        p = zemfam::allocate(static_cast<size_t>(bytes));
        if (!p) return QFAM_E_NOMEM;
    }
    releaseBuffer(img);
    img->owned = p;
    img->data = p;
    img->width = width;
    img->height = height;
    img->stride = static_cast<int32_t>(rowBytes / pelSize);
    img->pelSize = pelSize;
    img->bound = 1;
    return 0;
}

// Overwrites the record without reading it, so it suits uninitialised memory but would lose a
// buffer the record still owned. The identity has to be set separately, since an all-zero
// transform would send every point to (0, 0).
void initRecord(qimg_image* img) {
    std::memset(img, 0, sizeof *img);
    img->imageFromClient = kIdentity;
}

int32_t initWindow(qimg_window* out, const qimg_image* img) {
    if (!out || !img) return QFAM_E_ARG;
    if (!img->bound) return QFAM_E_UNBOUND;
    // Ensures that the window's end coordinates fit in 32 bits. With offsetX 2147483640, width 7
    // passes and width 8 is refused.
    if (int64_t{img->offsetX} + img->width > INT32_MAX || int64_t{img->offsetY} + img->height > INT32_MAX)
        return QFAM_E_RANGE;
    qimg_window w{};
    w.width = img->width;
    w.height = img->height;
    w.x = img->offsetX;
    w.y = img->offsetY;
    w.rootX = 0;
    w.rootY = 0;
    // Taken from the address of the image's first pixel. moveWindow does not touch it, so a
    // restricted window keeps this value even after its data pointer has moved.
    w.owner = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(img->data));
    w.stride = img->stride;
    w.data = img->data;
    w.pelSize = img->pelSize;
    *out = w;
    return 0;
}

// Moves w's first pixel by (dx, dy) within it and gives it the new size.
void moveWindow(qimg_window* w, int64_t dx, int64_t dy, int64_t width, int64_t height) {
    // The offset is computed in 64 bits because dx and dy are. With pelSize 2, stride 8, dx 3 and
    // dy 2 the pointer advances 2 * (2 * 8 + 3) = 38 bytes; a negative stride moves it backward
    // for positive dy.
    w->data = static_cast<char*>(w->data) + w->pelSize * (dy * w->stride + dx);
    // The root position advances together with data, so the buffer origin computed from the two
    // stays the same.
    w->rootX = static_cast<int32_t>(w->rootX + dx);
    w->rootY = static_cast<int32_t>(w->rootY + dy);
    w->x = static_cast<int32_t>(w->x + dx);
    w->y = static_cast<int32_t>(w->y + dy);
    w->width = static_cast<int32_t>(width);
    w->height = static_cast<int32_t>(height);
}

// restrictWindow's clipping part, out of line: the usual restriction, which
// clips nothing, then needs no saved registers.
ZEMFAMILY_NOINLINE int32_t restrictClipped(qimg_window* w, const qstd_rect32* rect) {
    const int64_t x0 = std::max(w->x, rect->x);
    const int64_t y0 = std::max(w->y, rect->y);
    const int64_t x1 = std::min(int64_t{w->x} + w->width, int64_t{rect->x} + rect->width);
    const int64_t y1 = std::min(int64_t{w->y} + w->height, int64_t{rect->y} + rect->height);
    // A window without width or height ends at or before its start, so
    // this also covers empty windows.
    if (x1 <= x0 || y1 <= y0) {
        // Empty: the first pixel stays where it was, so the window still
        // describes nothing outside its own memory.
        w->width = 0;
        w->height = 0;
        return 0;
    }
    moveWindow(w, x0 - w->x, y0 - w->y, x1 - x0, y1 - y0);
    return 0;
}

int32_t restrictWindow(qimg_window* w, const qstd_rect32* rect, int32_t* clipped) {
    if (!w || !rect) return QFAM_E_ARG;
    // The rectangle's first pixel from the window's, in 64 bits.
    const int64_t dx = int64_t{rect->x} - w->x;
    const int64_t dy = int64_t{rect->y} - w->y;
    const bool inside = dx >= 0 && dy >= 0 && rect->width >= 0 && rect->height >= 0 && dx + rect->width <= w->width &&
                        dy + rect->height <= w->height;
    if (clipped) *clipped = inside ? 0 : 1;
    if (!inside) return restrictClipped(w, rect);
    // The usual restriction, nothing to clip.
    if (rect->width == 0 || rect->height == 0) {
        w->width = 0;
        w->height = 0;
    } else {
        moveWindow(w, dx, dy, rect->width, rect->height);
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t qimg_image_construct(qimg_image* img) {
    if (int32_t f = zemfam::fault("qimg_image_construct")) return f;
    if (!img) return QFAM_E_ARG;
    initRecord(img);
    return 0;
}

int32_t qimg_image8_construct(qimg_image* img, int32_t width, int32_t height) {
    if (int32_t f = zemfam::fault("qimg_image8_construct")) return f;
    if (!img) return QFAM_E_ARG;
    // Built in a local record so that a failed allocation leaves img untouched. allocateBuffer
    // also releases whatever its record owns, so it must not run on the caller's possibly
    // uninitialised img.
    qimg_image fresh;
    initRecord(&fresh);
    if (int32_t s = allocateBuffer(&fresh, 1, width, height)) return s;
    *img = fresh;
    return 0;
}

int32_t qimg_image8_constructRect(qimg_image* img, const qstd_rect32* rect) {
    if (int32_t f = zemfam::fault("qimg_image8_constructRect")) return f;
    if (!img || !rect) return QFAM_E_ARG;
    qimg_image fresh;
    initRecord(&fresh);
    if (int32_t s = allocateBuffer(&fresh, 1, rect->width, rect->height)) return s;
    // The offset is not checked against the size here; initWindow refuses the image later if their
    // sum leaves the 32-bit range.
    fresh.offsetX = rect->x;
    fresh.offsetY = rect->y;
    *img = fresh;
    return 0;
}

int32_t qimg_image_destruct(qimg_image* img) {
    if (!img) return QFAM_E_ARG;
    // An injected failure is reported after the release, so nothing leaks.
    const int32_t f = zemfam::fault("qimg_image_destruct");
    releaseBuffer(img);
    return f;
}

int32_t qimg_image_assignNew(qimg_image* img, int32_t pelSize, int32_t width, int32_t height) {
    if (int32_t f = zemfam::fault("qimg_image_assignNew")) return f;
    if (!img) return QFAM_E_ARG;
    // img must already be constructed, because allocateBuffer releases the buffer it finds in
    // owned.
    return allocateBuffer(img, pelSize, width, height);
}

int32_t qimg_image_assignExternal(qimg_image* img, int32_t pelSize, int32_t width, int32_t height, int32_t stride,
                                  void* data) {
    if (int32_t f = zemfam::fault("qimg_image_assignExternal")) return f;
    if (!img) return QFAM_E_ARG;
    if (!pelSizeTaken(pelSize)) return QFAM_E_PELSIZE;
    if (width < 0 || height < 0 || stride == INT32_MIN) return QFAM_E_ARG;
    if ((stride < 0 ? -stride : stride) < width && height > 1) return QFAM_E_ARG;
    if (!data && width > 0 && height > 0) return QFAM_E_ARG;
    releaseBuffer(img);
    img->data = data;
    img->width = width;
    img->height = height;
    img->stride = stride;
    img->pelSize = pelSize;
    img->bound = 1;
    return 0;
}

int32_t qimg_imageConst_getIsBound(const qimg_image* img, int32_t* bound) {
    if (int32_t f = zemfam::fault("qimg_imageConst_getIsBound")) return f;
    if (!img || !bound) return QFAM_E_ARG;
    *bound = img->bound ? 1 : 0;
    return 0;
}

int32_t qimg_image_getIsBound(qimg_image* img, int32_t* bound) {
    if (int32_t f = zemfam::fault("qimg_image_getIsBound")) return f;
    if (!img || !bound) return QFAM_E_ARG;
    *bound = img->bound ? 1 : 0;
    return 0;
}

int32_t qimg_imageConst_getImageFromClientXform(const qimg_image* img, qmath_xformPtrh* h) {
    if (int32_t f = zemfam::fault("qimg_imageConst_getImageFromClientXform")) return f;
    // The transform is copied into storage the handle already owns, so a handle without one is
    // refused and later changes to the image do not reach it.
    if (!img || !h || !h->p) return QFAM_E_ARG;
    *h->p = img->imageFromClient;
    return 0;
}

int32_t qimg_image_setImageFromClientXform(qimg_image* img, const qmath_xformPtrh* h) {
    if (int32_t f = zemfam::fault("qimg_image_setImageFromClientXform")) return f;
    if (!img || !h || !h->p) return QFAM_E_ARG;
    img->imageFromClient = *h->p;
    return 0;
}

int32_t qimg_image_copyXforms(qimg_image* destination, const qimg_image* source) {
    if (int32_t f = zemfam::fault("qimg_image_copyXforms")) return f;
    if (!destination || !source) return QFAM_E_ARG;
    // Only the transform is copied; the destination keeps its offset and pixels.
    destination->imageFromClient = source->imageFromClient;
    return 0;
}

int32_t qimg_windowConst_init(qimg_window* out, const qimg_image* img) {
    if (int32_t f = zemfam::fault("qimg_windowConst_init")) return f;
    return initWindow(out, img);
}

int32_t qimg_window_init(qimg_window* out, qimg_image* img) {
    if (int32_t f = zemfam::fault("qimg_window_init")) return f;
    return initWindow(out, img);
}

int32_t qimg_windowConst_getWindow(const qimg_window* w, qstd_rect32* rect) {
    if (int32_t f = zemfam::fault("qimg_windowConst_getWindow")) return f;
    if (!w || !rect) return QFAM_E_ARG;
    *rect = qstd_rect32{w->x, w->y, w->width, w->height};
    return 0;
}

int32_t qimg_window_getWindow(const qimg_window* w, qstd_rect32* rect) {
    if (int32_t f = zemfam::fault("qimg_window_getWindow")) return f;
    if (!w || !rect) return QFAM_E_ARG;
    *rect = qstd_rect32{w->x, w->y, w->width, w->height};
    return 0;
}

int32_t qimg_windowConst_windowRect(qimg_window* w, const qstd_rect32* rect, int32_t* clipped) {
    if (int32_t f = zemfam::fault("qimg_windowConst_windowRect")) return f;
    return restrictWindow(w, rect, clipped);
}

int32_t qimg_window_windowRect(qimg_window* w, const qstd_rect32* rect, int32_t* clipped) {
    if (int32_t f = zemfam::fault("qimg_window_windowRect")) return f;
    return restrictWindow(w, rect, clipped);
}

// The rectangle compares image coordinates and cannotShare compares memory, so the two are
// independent: windows on separate buffers can intersect and still share nothing. windowsMayShare
// is consulted only when rangesApart has not already settled the answer.
int32_t qimg_windowConst_gcr(const qimg_window* w1, const qimg_window* w2, qstd_rect32* rect, int32_t* cannotShare) {
    if (int32_t f = zemfam::fault("qimg_windowConst_gcr")) return f;
    if (!w1 || !w2 || !rect || !cannotShare) return QFAM_E_ARG;
    const int64_t x0 = std::max(w1->x, w2->x);
    const int64_t y0 = std::max(w1->y, w2->y);
    const int64_t x1 = std::min(int64_t{w1->x} + w1->width, int64_t{w2->x} + w2->width);
    const int64_t y1 = std::min(int64_t{w1->y} + w1->height, int64_t{w2->y} + w2->height);
    // Starts out empty at the would-be corner. Windows covering x 0 to 10 and 20 to 30 give x0 =
    // 20 and x1 = 10, so the result keeps x = 20 with size 0.
    qstd_rect32 r{static_cast<int32_t>(x0), static_cast<int32_t>(y0), 0, 0};
    // The strict comparisons make windows that merely touch along an edge count as not
    // intersecting.
    if (x1 > x0 && y1 > y0) {
        // No wider or higher than either window, so it fits.
        r.width = static_cast<int32_t>(x1 - x0);
        r.height = static_cast<int32_t>(y1 - y0);
    }
    *rect = r;
    *cannotShare = zemfam::rangesApart(*w1, *w2) || !zemfam::windowsMayShare(*w1, *w2) ? 1 : 0;
    return 0;
}

}  // extern "C"
