// Shape checks shared by the readers, the operations and the demo.
#include "raster.h"

namespace imageio {

// Bounds an image's size before memory is taken for it, and builds zeroed rasters within that
// bound. makeRaster runs checkDimensions first and turns a non-empty reason into an exception; a
// caller that wants only the text can use the check directly.
std::string checkDimensions(int64_t width, int64_t height, int channels, int depth) {
    if (width <= 0 || height <= 0) return "empty image (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    if (width > INT32_MAX || height > INT32_MAX)
        return "dimensions " + std::to_string(width) + "x" + std::to_string(height) + " beyond 2147483647";
    // Each step stays below 2^63: width * height < 2^62, and the running
    // product is compared with the limit before it grows further.
    int64_t bytes = width * height;
    if (bytes <= kMaxImageBytes) bytes *= channels;
    if (bytes <= kMaxImageBytes) bytes *= depth / 8;
    // At 8 bits a 20000x20000 RGB image gives 400,000,000, then 1,200,000,000 bytes, which is
    // above 2^30 and refused; the same size in grey passes.
    if (bytes > kMaxImageBytes)
        return "dimensions " + std::to_string(width) + "x" + std::to_string(height) + " with " +
               std::to_string(channels) + " channel(s) of " + std::to_string(depth) + " bits exceed the limit of " +
               kMaxImageText + " per image";
    return {};
}

Raster makeRaster(int32_t width, int32_t height, int channels, int depth, const std::string& fileForErrors) {
    const std::string refused = checkDimensions(width, height, channels, depth);
    if (!refused.empty()) throw fileError(fileForErrors, refused);
    Raster r;
    r.width = width;
    r.height = height;
    r.channels = channels;
    r.depth = depth;
    r.maxval = depth == 8 ? 255 : 65535;
    // Only the vector matching the depth is filled and the other stays empty, so pick by depth
    // before indexing.
    if (depth == 8)
        r.samples8.assign(r.sampleCount(), 0);
    else
        r.samples16.assign(r.sampleCount(), 0);
    return r;
}

const char* channelName(int channels) {
    switch (channels) {
        case 1: return "grey";
        case 2: return "grey+alpha";
        case 3: return "RGB";
        case 4: return "RGBA";
        default: return "?";
    }
}

}  // namespace imageio
