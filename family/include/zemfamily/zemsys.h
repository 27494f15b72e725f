/* zemsys: cleanup lists and memory copy. */
#ifndef ZEMFAMILY_ZEMSYS_H
#define ZEMFAMILY_ZEMSYS_H

#include "zemdefs.h"

ZEM_EXTERN_C_BEGIN

typedef int32_t (*qsys_destructorFn)(void* object);

/* One object to release: registered by the function that created it. */
typedef struct qsys_cleanupEntry {
    int32_t slot;
    int32_t level;
    void* object;
    qsys_destructorFn destructor;
} qsys_cleanupEntry;

/* Runs each of the *count registered destructors once, newest first, and sets
   *count to 0. A failing destructor replaces a non-negative *status, never an
   earlier failure. Returns the final *status. level -1 selects every entry. */
ZEMFAMILY_API int32_t qsys_cleanupExecute_(qsys_cleanupEntry* entries, int32_t* count, int32_t* status, int32_t level);

/* Copies byteCount bytes; the two ranges must not overlap. */
ZEMFAMILY_API int32_t qsys_memory_copy(int64_t byteCount, const void* source, void* destination);

ZEM_EXTERN_C_END

#endif
