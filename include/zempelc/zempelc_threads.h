/* zempelc_threads: the operations of zempelc on several threads.
 *
 * Each function takes the arguments of its single-threaded counterpart in
 * zempelc.h plus a thread count (0: one per hardware thread; at most 64 are
 * used) and returns the same status, writing the same pixels, records,
 * offsets and transforms. Large work is split into bands of destination
 * rows, run by a pool of worker threads that starts on first use and stays
 * until qipt_shutdown or until the library is unloaded; small work runs on
 * the calling thread. A negative thread count is refused with the
 * operation's argument status before anything is read or written.
 *
 * When a family service fails inside one band, the other bands still run:
 * the call returns that failure (the first in band order when several
 * fail), and each band of the region holds either its new pixels or its old
 * ones. Nothing is leaked. */
#ifndef ZEMPELC_ZEMPELC_THREADS_H
#define ZEMPELC_ZEMPELC_THREADS_H

#include <zempelc/zempelc.h>

#if defined(_WIN32)
#  if defined(ZEMPELC_THREADS_BUILDING)
#    define ZEMPELC_THREADS_API __declspec(dllexport)
#  elif defined(ZEMPELC_THREADS_STATIC)
#    define ZEMPELC_THREADS_API
#  else
#    define ZEMPELC_THREADS_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ZEMPELC_THREADS_API __attribute__((visibility("default")))
#else
#  define ZEMPELC_THREADS_API
#endif

ZEM_EXTERN_C_BEGIN

ZEMPELC_THREADS_API int32_t qipt_pelExpand8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b,
                                            int32_t threads);
ZEMPELC_THREADS_API int32_t qipt_pelExpandWindow8(const qimg_window* source, qimg_window* destination, int32_t a,
                                                  int32_t b, int32_t threads);

ZEMPELC_THREADS_API int32_t qipt_pelTranspose8(const qimg_image* source, qimg_image* destination, int32_t threads);
ZEMPELC_THREADS_API int32_t qipt_pelTransposeWindow8(const qimg_window* source, qimg_window* destination,
                                                     int32_t threads);

ZEMPELC_THREADS_API int32_t qipt_pelSample8(const qimg_image* source, qimg_image* destination, int32_t xStep,
                                            int32_t yStep, int32_t threads);
ZEMPELC_THREADS_API int32_t qipt_pelSample16(const qimg_image* source, qimg_image* destination, int32_t xStep,
                                             int32_t yStep, int32_t threads);
ZEMPELC_THREADS_API int32_t qipt_pelSampleWindow8(const qimg_window* source, qimg_window* destination, int32_t xStep,
                                                  int32_t yStep, int32_t threads);

ZEMPELC_THREADS_API int32_t qipt_pelSpatialAvg8(const qimg_image* source, qimg_image* destination, int32_t a,
                                                int32_t b, int32_t threads);
ZEMPELC_THREADS_API int32_t qipt_pelSpatialAvgWindow8(const qimg_window* source, qimg_window* destination, int32_t a,
                                                      int32_t b, int32_t threads);

/* Joins the pool's worker threads (waiting for calls in progress to finish
   their bands); the next call starts them again. Call it before unloading
   the library by hand (dlclose, FreeLibrary). */
ZEMPELC_THREADS_API void qipt_shutdown(void);

ZEM_EXTERN_C_END

#endif
