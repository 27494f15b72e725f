// The library's own statuses and the test every caller of a service makes.
#pragma once

#include <zempelc/zempelc.h>

// True for every failure: the library looks at the sign only.
inline bool pelFailed(int32_t status) { return status < 0; }
