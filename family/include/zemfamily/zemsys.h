/**
 * \file zemsys.h
 * \brief zemsys: cleanup lists and memory copy.
 */
#ifndef ZEMFAMILY_ZEMSYS_H
#define ZEMFAMILY_ZEMSYS_H

#include "zemdefs.h"

ZEM_EXTERN_C_BEGIN

/**
 * \brief Releases an object registered in a cleanup list.
 * \param object the object's address, as registered.
 * \return a status; a negative one is reported by qsys_cleanupExecute_().
 */
typedef int32_t (*qsys_destructorFn)(void* object);

/** \brief One object to release, registered by the function that created it
 *  right after its construction succeeded. */
typedef struct qsys_cleanupEntry {
    int32_t slot;                 /**< Registration site within the function (0 for its first object). */
    int32_t level;                /**< Cleanup level; the operations register at 50. */
    void* object;                 /**< The object to release. */
    qsys_destructorFn destructor; /**< Called with \ref object; null entries are skipped. */
} qsys_cleanupEntry;

/**
 * \brief Runs each of the \p count registered destructors once, newest first,
 *        and empties the list.
 * \param[in]     entries the list's entries; may be null when \p count is 0.
 * \param[in,out] count   the number of entries; set to 0.
 * \param[in,out] status  the calling function's status word: a failing
 *                        destructor replaces a non-negative value, never an
 *                        earlier failure.
 * \param         level   the level to release; the operations pass -1 (every
 *                        entry), and the stand-in releases every entry
 *                        whatever the level.
 * \return the final \p status, or ::QFAM_E_ARG for a null \p count or
 *         \p status (nothing released).
 */
ZEMFAMILY_API int32_t qsys_cleanupExecute_(qsys_cleanupEntry* entries, int32_t* count, int32_t* status, int32_t level);

/**
 * \brief Copies bytes between two ranges that do not overlap.
 * \param     byteCount   bytes to copy, at least 0.
 * \param[in] source      the first byte to read.
 * \param[out] destination the first byte to write.
 * \return 0; ::QFAM_E_ARG for a negative count, or null pointers with a
 *         non-zero count.
 */
ZEMFAMILY_API int32_t qsys_memory_copy(int64_t byteCount, const void* source, void* destination);

ZEM_EXTERN_C_END

#endif
