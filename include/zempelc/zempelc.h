/* zempelc: integer-factor geometric pixel operations on images.
 *
 * Expand (pixel replication), Transpose, Sample (decimation, 8 and 16 bit)
 * and Spatial average (block averaging), at image level, window level and as
 * rectangle queries. Every function returns a signed 32-bit status: negative
 * means failure. Images, windows, rectangles and transforms are the family's
 * records, declared by the headers included below. */
#ifndef ZEMPELC_ZEMPELC_H
#define ZEMPELC_ZEMPELC_H

#include <zemfamily/zemfamily.h>

#if defined(_WIN32)
#  if defined(ZEMPELC_BUILDING)
#    define ZEMPELC_API __declspec(dllexport)
#  elif defined(ZEMPELC_STATIC)
#    define ZEMPELC_API
#  else
#    define ZEMPELC_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ZEMPELC_API __attribute__((visibility("default")))
#else
#  define ZEMPELC_API
#endif

ZEM_EXTERN_C_BEGIN

/* Statuses the library produces itself. Every other failure is a family
   service's status, passed on as it came. */
#define QIP_E_UNBOUND           ZEM_FAILURE(0x03C3) /* 0x800003C3: the source image is not bound */
#define QIP_E_TRANSPOSE_OVERLAP ZEM_FAILURE(0x06A1) /* 0x800006A1: a transposition would read and write the same pixels */
#define QIP_E_TRANSPOSE_ARG     ZEM_FAILURE(0x06A2) /* 0x800006A2: Transpose given windows whose pixels are not 1 byte, or geometry beyond 32 bits */
#define QIP_E_EXPAND_ARG        ZEM_FAILURE(0x06A3) /* 0x800006A3: Expand given a factor below 1, a wrong pixel size or geometry beyond 32 bits */
#define QIP_E_SAMPLE_ARG        ZEM_FAILURE(0x06A4) /* 0x800006A4: Sample given a step below 1, a wrong pixel size or geometry beyond 32 bits */
#define QIP_E_SPATIALAVG_ARG    ZEM_FAILURE(0x06A5) /* 0x800006A5: Spatial average given a factor below 1, a wrong pixel size or geometry beyond 32 bits */
#define QIP_E_NO_ACCEL          ZEM_FAILURE(0x0601) /* 0x80000601: no accelerated kernel; never returned to callers */

/* Expand: each source pixel becomes an a x b block; destination pixel (X, Y)
   takes source pixel (floor(X / a), floor(Y / b)). */
ZEMPELC_API int32_t qip_pelExpand8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b);
ZEMPELC_API int32_t qip_pelExpandWindow8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b);
ZEMPELC_API int32_t qip_pelExpand_getOneSourceDestRect(const qimg_image* source, const qimg_image* destination,
                                                       int32_t a, int32_t b, qstd_rect32* out);

/* Transpose: destination pixel (u, v) takes source pixel (v, u). */
ZEMPELC_API int32_t qip_pelTranspose8(const qimg_image* source, qimg_image* destination);
ZEMPELC_API int32_t qip_pelTransposeWindow8(const qimg_window* source, qimg_window* destination);

/* Sample: destination pixel (u, v) takes the representative source pixel
   (u*xStep + (xStep-1)/2, v*yStep + (yStep-1)/2) of its whole block. */
ZEMPELC_API int32_t qip_pelSample8(const qimg_image* source, qimg_image* destination, int32_t xStep, int32_t yStep);
ZEMPELC_API int32_t qip_pelSample16(const qimg_image* source, qimg_image* destination, int32_t xStep, int32_t yStep);
ZEMPELC_API int32_t qip_pelSampleWindow8(const qimg_window* source, qimg_window* destination, int32_t xStep,
                                         int32_t yStep);
ZEMPELC_API int32_t qip_pelSample_getOneSourceDestRect(const qimg_image* source, const qimg_image* destination,
                                                       int32_t xStep, int32_t yStep, qstd_rect32* out);

/* Spatial average: destination pixel (u, v) is the truncated mean of source
   columns a*u .. a*u+a-1 and rows b*v .. b*v+b-1, whole blocks only. */
ZEMPELC_API int32_t qip_pelSpatialAvg8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b);
ZEMPELC_API int32_t qip_pelSpatialAvgWindow8(const qimg_window* source, qimg_window* destination, int32_t a,
                                             int32_t b);
ZEMPELC_API int32_t qip_pelSpatialAvg_getOneSourceDestRect(const qimg_image* source, const qimg_image* destination,
                                                           int32_t a, int32_t b, qstd_rect32* out);

ZEM_EXTERN_C_END

#endif
