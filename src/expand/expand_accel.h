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

// The stores chosen by size for a source of width x height pixels enlarged
// by (a, b): cached or streaming. Work split into parts keeps this choice for
// every part.
PelExpandStores pelExpandStoresFor8(int32_t width, int32_t height, int32_t a, int32_t b);

// Same inputs, work and answer as pelExpandAccel8.
int32_t pelExpandAccelUsing8(const qimg_window* source, qimg_window* destination, int32_t a, int32_t b,
                             PelExpandStores stores);
