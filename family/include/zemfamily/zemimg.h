/* zemimg and zemimgs: images and windows on their pixels. */
#ifndef ZEMFAMILY_ZEMIMG_H
#define ZEMFAMILY_ZEMIMG_H

#include "zemdefs.h"
#include "zemmath.h"
#include "zemstd.h"

ZEM_EXTERN_C_BEGIN

/* A caller-owned image record. Construct it (qimg_image_construct or one of
   the qimg_image8_construct variants) before any other use and destruct it
   when done. offsetX and offsetY, the image coordinates of the first pixel,
   may be written directly; the other fields belong to the image library. */
typedef struct qimg_image {
    int32_t offsetX;
    int32_t offsetY;
    int32_t width;
    int32_t height;
    int32_t stride;  /* pixels from a row to the next */
    int32_t pelSize; /* bytes per pixel; 0 while unbound */
    void* data;      /* first pixel */
    void* owned;     /* buffer this record allocated, or null */
    int32_t bound;
    int32_t reserved;
    qmath_xformLinear imageFromClient;
} qimg_image;

/* A view of a rectangle of an image's pixels. Pixel (px, py) lies at
   data + pelSize * ((py - y) * stride + (px - x)). */
typedef struct qimg_window {
    int32_t width;
    int32_t height;
    int32_t x;       /* image coordinates of the first pixel */
    int32_t y;
    int32_t rootX;   /* first pixel's position from the buffer's first pixel */
    int32_t rootY;
    uint64_t owner;  /* image library's own: identifies the buffer */
    int32_t stride;  /* pixels from a row to the next */
    void* data;      /* first pixel */
    int32_t pelSize; /* bytes per pixel */
} qimg_window;

/* An unbound image at offset (0, 0) with identity transforms. */
ZEMFAMILY_API int32_t qimg_image_construct(qimg_image* img);
/* A bound 8-bit image of its own buffer, at offset (0, 0). */
ZEMFAMILY_API int32_t qimg_image8_construct(qimg_image* img, int32_t width, int32_t height);
/* A bound 8-bit image of the rectangle's size at offset (rect x, rect y). */
ZEMFAMILY_API int32_t qimg_image8_constructRect(qimg_image* img, const qstd_rect32* rect);
/* Releases what the record owns; the record becomes unbound. */
ZEMFAMILY_API int32_t qimg_image_destruct(qimg_image* img);

/* Gives the image a new buffer of its own (pixel size 1 or 2; width and
   height >= 0, 0 making a bound empty image). Offset and transforms stay. */
ZEMFAMILY_API int32_t qimg_image_assignNew(qimg_image* img, int32_t pelSize, int32_t width, int32_t height);
/* Binds the image to caller-owned pixels (stride in pixels, |stride| >= width;
   data is the first pixel). The library never frees them. */
ZEMFAMILY_API int32_t qimg_image_assignExternal(qimg_image* img, int32_t pelSize, int32_t width, int32_t height,
                                                int32_t stride, void* data);

ZEMFAMILY_API int32_t qimg_imageConst_getIsBound(const qimg_image* img, int32_t* bound);
ZEMFAMILY_API int32_t qimg_image_getIsBound(qimg_image* img, int32_t* bound);

/* Fills a constructed handle with the image-from-client transform. */
ZEMFAMILY_API int32_t qimg_imageConst_getImageFromClientXform(const qimg_image* img, qmath_xformPtrh* h);
ZEMFAMILY_API int32_t qimg_image_setImageFromClientXform(qimg_image* img, const qmath_xformPtrh* h);
ZEMFAMILY_API int32_t qimg_image_copyXforms(qimg_image* destination, const qimg_image* source);

/* A window on the whole bound image; an unbound image is refused. */
ZEMFAMILY_API int32_t qimg_windowConst_init(qimg_window* out, const qimg_image* img);
ZEMFAMILY_API int32_t qimg_window_init(qimg_window* out, qimg_image* img);

/* {x, y, width, height} of the window. */
ZEMFAMILY_API int32_t qimg_windowConst_getWindow(const qimg_window* w, qstd_rect32* rect);
ZEMFAMILY_API int32_t qimg_window_getWindow(const qimg_window* w, qstd_rect32* rect);

/* Restricts the window in place to its intersection with rect, so it never
   describes memory outside its own. *clipped is 1 when rect reached beyond
   the window, else 0. An empty intersection leaves width and height 0. */
ZEMFAMILY_API int32_t qimg_windowConst_windowRect(qimg_window* w, const qstd_rect32* rect, int32_t* clipped);
ZEMFAMILY_API int32_t qimg_window_windowRect(qimg_window* w, const qstd_rect32* rect, int32_t* clipped);

/* The intersection of the two windows' image rectangles, and a flag: 1 when
   the two windows' pixels cannot share memory (different buffers, or byte
   spans that do not meet), 0 when they may. */
ZEMFAMILY_API int32_t qimg_windowConst_gcr(const qimg_window* w1, const qimg_window* w2, qstd_rect32* rect,
                                           int32_t* cannotShare);

ZEM_EXTERN_C_END

#endif
