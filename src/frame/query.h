// The rectangle query of Expand and Sample: which destination rectangle an
// image-level call on the same images and factors would write. The operation's
// answer turns the source's rectangle into the destination's; a bound
// destination's rectangle then clips it.
#pragma once

#include <zemfamily/zemfamily.h>

// Writes the answer into *out, or refuses with a negative status (also for a
// null out) leaving *out untouched.
using PelQueryAnswer = int32_t (*)(const qstd_rect32& source, int32_t a, int32_t b, qstd_rect32* out);

int32_t pelRectQuery(const qimg_image* source, const qimg_image* destination, int32_t a, int32_t b, qstd_rect32* out,
                     PelQueryAnswer answer);
