// Copies of window records. The operations change copies, never the
// caller's records; a copy made field by field compiles to a few moves,
// where copying the whole record (with its padding) may become a string
// instruction that costs more than the rest of a small call's geometry.
#pragma once

#include <zemfamily/zemimg.h>

inline qimg_window pelWindowCopy(const qimg_window& w) {
    qimg_window c;
    c.width = w.width;
    c.height = w.height;
    c.x = w.x;
    c.y = w.y;
    c.rootX = w.rootX;
    c.rootY = w.rootY;
    c.owner = w.owner;
    c.stride = w.stride;
    c.data = w.data;
    c.pelSize = w.pelSize;
    return c;
}
