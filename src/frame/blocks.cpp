#include "blocks.h"

#include "checked.h"
#include "compiler.h"

int32_t pelWholeBlockUnboundRect(const qimg_window& source, int32_t a, int32_t b, int32_t pelSize, int32_t refusal,
                                 qstd_rect32* out) {
    const qstd_rect32 rect{source.x, source.y, source.width, source.height};
    if (a < 1 || b < 1 || source.pelSize != pelSize || !pelRectUsable(rect) || !pelWholeBlockRect(rect, a, b, out) ||
        out->width < 0 || out->height < 0)
        return refusal;
    return 0;
}
