// Whole-block geometry shared by Sample and Spatial average: the blocks of
// a x b source pixels, aligned to multiples of the factors in image
// coordinates, that lie wholly inside a source rectangle.
#pragma once

#include <zemfamily/zemfamily.h>

// {x', y', width', height'} in destination coordinates, with
// x' = qxf_iCeil(x, a) / a and width' = qxf_iDiv(x + width, a) - x' (likewise
// down). width' is 0 or -1 when no whole block fits across. False for a zero
// factor or when a value leaves the 32-bit range.
bool pelWholeBlockRect(const qstd_rect32& rect, int32_t a, int32_t b, qstd_rect32* out);

// Offset and size of an unbound destination: the whole-block rectangle of the
// whole source. `refusal` (the operation's argument status,
// QIP_E_SAMPLE_ARG or QIP_E_SPATIALAVG_ARG) for factors below 1,
// a source whose pixels are not pelSize bytes, geometry beyond 32 bits, and a
// source lying strictly inside one block (extent -1); an extent of 0 gives a
// bound empty destination.
int32_t pelWholeBlockUnboundRect(const qimg_window& source, int32_t a, int32_t b, int32_t pelSize, int32_t refusal,
                                 qstd_rect32* out);
