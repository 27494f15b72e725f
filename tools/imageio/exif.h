// EXIF data (the TIFF-structured bytes of a JPEG's APP1 marker) brought in
// line with the image an operation made of the one it described: the pixel
// dimensions set to the new size, the resolution scaled (and exchanged by a
// transpose), and the thumbnail dropped where it no longer shows the image.
// The orientation is kept: the tool works on the stored pixels, so viewers
// turn the result as they turned the input. Edits are made in place; a
// field that cannot be reached within the data is left alone.
#pragma once

#include <cstdint>
#include <vector>

namespace imageio {

struct ExifChange {
    int32_t width = 0, height = 0;  // the new image's
    int64_t xTimes = 1, xOver = 1;  // resolution across multiplied by xTimes / xOver
    int64_t yTimes = 1, yOver = 1;  // and down by yTimes / yOver (before the exchange)
    bool exchange = false;          // a transpose: across and down swap
    bool keepThumbnail = false;     // the image is still the thumbnail's picture
};

// False when the data is not TIFF-structured (it is then best dropped).
bool fitExif(std::vector<uint8_t>* exif, const ExifChange& change);

}  // namespace imageio
