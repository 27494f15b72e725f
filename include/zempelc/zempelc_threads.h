/**
 * \file zempelc_threads.h
 * \brief zempelc_threads: the operations of zempelc on several threads.
 *
 * Each function takes the arguments of its single-threaded counterpart in
 * zempelc.h plus a thread count, and returns the same status, writing the
 * same pixels, records, offsets and transforms: everything the counterpart's
 * documentation says (regions, unbound and bound destinations, transforms,
 * statuses, allocation, one-buffer rules) holds. The library is a shared
 * library of its own (`zempelc::threads` in CMake) beside zempelc. The
 * colour calls of zempelc_colour.h are here too (`qipt_pelcExpand8`, ...),
 * with the colour library's channel counts, pixel sizes and hook names;
 * their members are built into this library, which needs no other.
 *
 * \par Thread count
 * 0 uses one thread per hardware thread; a positive count is the most
 * threads one call uses, the calling thread included, and at most 64 are
 * used. A negative count is refused with the operation's argument status
 * (::QIP_E_EXPAND_ARG, ::QIP_E_TRANSPOSE_ARG, ::QIP_E_SAMPLE_ARG,
 * ::QIP_E_SPATIALAVG_ARG) before anything is read or written.
 *
 * \par How the work is split
 * The kernel work is cut into bands of destination rows, up to four per
 * thread, planned once per call; the calling thread and up to threads - 1
 * workers of a pool each take the bands of their own share first, then those
 * left in the others' shares, so a thread the system runs late takes fewer
 * bands. Work of less than two bands' worth (1 MiB of traffic, bytes read
 * plus written), and every call with a thread count of 1, runs on the
 * calling thread alone. The choices the kernels make by size and
 * the optimization hook's answer are made once for all bands of a kernel
 * run, not once per band (an Expand whose region is cut at block edges asks
 * once per piece, up to nine times).
 * A Spatial average whose destination shares bytes with its source runs as
 * one band, in the kernel's own order.
 *
 * \par Failures
 * When a family service fails inside one band, the other bands still run:
 * the call returns that failure (the first in band order when several
 * fail), and each pixel of the region holds either its new value or its
 * old one (a band that failed part way holds some of each). Nothing is
 * leaked.
 *
 * \par Memory and threads
 * The pool's worker threads start on first use and stay until
 * qipt_shutdown() or until the library is unloaded; nothing is allocated per
 * call or per band beyond what the single-threaded call allocates (the pool
 * itself grows only when a call wants more threads than it has). Calls may
 * be made from several threads at once under the rules of zempelc.h; their
 * bands share the one pool.
 */
#ifndef ZEMPELC_ZEMPELC_THREADS_H
#define ZEMPELC_ZEMPELC_THREADS_H

#include <zempelc/zempelc_colour.h>

/**
 * \def ZEMPELC_THREADS_API
 * \brief Marks the exported functions of zempelc_threads, as ::ZEMPELC_API
 *        does for zempelc (define `ZEMPELC_THREADS_STATIC` when linking it
 *        statically on Windows).
 */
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

/**
 * \brief qip_pelExpand8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in,out] destination as for the single-threaded call.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelExpand8(const qimg_image* source, qimg_image* destination, int32_t a, int32_t b,
                                            int32_t threads);
/**
 * \brief qip_pelExpandWindow8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in] destination as for the single-threaded call.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelExpandWindow8(const qimg_window* source, qimg_window* destination, int32_t a,
                                                  int32_t b, int32_t threads);

/**
 * \brief qip_pelTranspose8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in,out] destination as for the single-threaded call.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelTranspose8(const qimg_image* source, qimg_image* destination, int32_t threads);
/**
 * \brief qip_pelTransposeWindow8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in] destination as for the single-threaded call.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelTransposeWindow8(const qimg_window* source, qimg_window* destination,
                                                     int32_t threads);

/**
 * \brief qip_pelSample8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in,out] destination as for the single-threaded call.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelSample8(const qimg_image* source, qimg_image* destination, int32_t xStep,
                                            int32_t yStep, int32_t threads);
/**
 * \brief qip_pelSample16() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in,out] destination as for the single-threaded call.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelSample16(const qimg_image* source, qimg_image* destination, int32_t xStep,
                                             int32_t yStep, int32_t threads);
/**
 * \brief qip_pelSampleWindow8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in] destination as for the single-threaded call.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelSampleWindow8(const qimg_window* source, qimg_window* destination, int32_t xStep,
                                                  int32_t yStep, int32_t threads);

/**
 * \brief qip_pelSpatialAvg8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in,out] destination as for the single-threaded call.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelSpatialAvg8(const qimg_image* source, qimg_image* destination, int32_t a,
                                                int32_t b, int32_t threads);
/**
 * \brief qip_pelSpatialAvgWindow8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in] destination as for the single-threaded call.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelSpatialAvgWindow8(const qimg_window* source, qimg_window* destination, int32_t a,
                                                      int32_t b, int32_t threads);

/**
 * \brief qipc_pelExpand8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in,out] destination as for the single-threaded call.
 * \param channels 1 to 4.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelcExpand8(const qimg_image* source, qimg_image* destination, int32_t channels,
                                             int32_t a, int32_t b, int32_t threads);
/**
 * \brief qipc_pelExpandWindow8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in] destination as for the single-threaded call.
 * \param channels 1 to 4.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelcExpandWindow8(const qimg_window* source, qimg_window* destination,
                                                   int32_t channels, int32_t a, int32_t b, int32_t threads);
/**
 * \brief qipc_pelTranspose8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in,out] destination as for the single-threaded call.
 * \param channels 1 to 4.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelcTranspose8(const qimg_image* source, qimg_image* destination, int32_t channels,
                                                int32_t threads);
/**
 * \brief qipc_pelTransposeWindow8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in] destination as for the single-threaded call.
 * \param channels 1 to 4.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelcTransposeWindow8(const qimg_window* source, qimg_window* destination,
                                                      int32_t channels, int32_t threads);
/**
 * \brief qipc_pelSample8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in,out] destination as for the single-threaded call.
 * \param channels 1 to 4.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelcSample8(const qimg_image* source, qimg_image* destination, int32_t channels,
                                             int32_t xStep, int32_t yStep, int32_t threads);
/**
 * \brief qipc_pelSample16() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in,out] destination as for the single-threaded call.
 * \param channels 1 to 4.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelcSample16(const qimg_image* source, qimg_image* destination, int32_t channels,
                                              int32_t xStep, int32_t yStep, int32_t threads);
/**
 * \brief qipc_pelSampleWindow8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in] destination as for the single-threaded call.
 * \param channels 1 to 4.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelcSampleWindow8(const qimg_window* source, qimg_window* destination,
                                                   int32_t channels, int32_t xStep, int32_t yStep, int32_t threads);
/**
 * \brief qipc_pelSampleWindow16() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in] destination as for the single-threaded call.
 * \param channels 1 to 4.
 * \param xStep block width, at least 1.
 * \param yStep block height, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelcSampleWindow16(const qimg_window* source, qimg_window* destination,
                                                    int32_t channels, int32_t xStep, int32_t yStep, int32_t threads);
/**
 * \brief qipc_pelSpatialAvg8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in,out] destination as for the single-threaded call.
 * \param channels 1 to 4.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelcSpatialAvg8(const qimg_image* source, qimg_image* destination, int32_t channels,
                                                 int32_t a, int32_t b, int32_t threads);
/**
 * \brief qipc_pelSpatialAvgWindow8() on several threads.
 * \param[in] source as for the single-threaded call.
 * \param[in] destination as for the single-threaded call.
 * \param channels 1 to 4.
 * \param a x factor, at least 1.
 * \param b y factor, at least 1.
 * \param threads the most threads to use (0: one per hardware thread, at
 *        most 64).
 * \return the status of the single-threaded call, or the operation's
 *         argument status for a negative \p threads.
 */
ZEMPELC_THREADS_API int32_t qipt_pelcSpatialAvgWindow8(const qimg_window* source, qimg_window* destination,
                                                       int32_t channels, int32_t a, int32_t b, int32_t threads);

/**
 * \brief Joins the pool's worker threads, waiting for calls in progress to
 *        finish their bands; the next call starts them again.
 *
 * Call it before unloading the library by hand (dlclose, FreeLibrary). Calls
 * made meanwhile from other threads still complete, their bands run by the
 * threads that remain.
 */
ZEMPELC_THREADS_API void qipt_shutdown(void);

ZEM_EXTERN_C_END

#endif
