/* Test support of the family stand-in, present only in its test variant
   zemfamily_testing (built with ZEMFAMILY_TESTING). Not installed and not for
   applications: it lets tests make service calls fail and count what is
   still allocated.

   Injection and call counting are per thread: they see the service calls
   made by the calling thread. The allocation count covers all threads. */
#ifndef ZEMFAMILY_ZEMTEST_H
#define ZEMFAMILY_ZEMTEST_H

#include "zemdefs.h"

ZEM_EXTERN_C_BEGIN

/* Disarms any injection and zeroes this thread's call count. */
ZEMFAMILY_API void zemtest_reset(void);
/* The n-th service call (1-based, counted from now) fails with status. */
ZEMFAMILY_API void zemtest_failNth(int64_t n, int32_t status);
/* The n-th call (1-based, from now) of the named service fails with status. */
ZEMFAMILY_API void zemtest_failNamed(const char* service, int64_t n, int32_t status);
/* Service calls made by this thread since the last reset or arming. */
ZEMFAMILY_API int64_t zemtest_callCount(void);
/* The service whose call was made to fail, or null while none was. */
ZEMFAMILY_API const char* zemtest_failedService(void);
/* Buffers and transform handles currently allocated, in all threads. */
ZEMFAMILY_API int64_t zemtest_liveAllocations(void);
/* Bytes of the largest allocation made, in any thread, since the previous
   call (0 when none was made); the next call starts afresh. */
ZEMFAMILY_API int64_t zemtest_largestAllocation(void);

ZEM_EXTERN_C_END

#endif
