// The accelerated Expand kernel with its choice of stores made by the
// caller, so that tests can hold the streaming path against the portable
// kernel on small windows. The accelerated entry chooses by size.
#pragma once

#include <zemfamily/zemfamily.h>

enum class PelExpandStores {
    bySize,     // streaming stores for destinations larger than the caches
    cached,     // ordinary stores
    streaming,  // streaming stores for whole cache lines
};

// Same inputs, work and answer as pelExpandAccel8.
int32_t pelExpandAccelUsing8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                             PelExpandStores stores);
